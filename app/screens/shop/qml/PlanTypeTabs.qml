import QtQuick
import Pendrix.Ui

// A two-segment switch: both segments as wide as the wider label plus a margin; the highlight slides
// to the selected one in 150 ms.
Rectangle {
    id: tabs

    property var labels: []
    property int currentIndex: 0
    signal tapped(int index)

    readonly property real segmentWidth: Math.max(first.implicitWidth, second.implicitWidth) + 40

    width: segmentWidth * 2 + 8
    height: 44
    radius: 22
    color: ShellPalette.withAlpha(ShellPalette.primary, 0.08)

    Rectangle {
        x: 4 + tabs.currentIndex * tabs.segmentWidth
        y: 4
        width: tabs.segmentWidth
        height: 36
        radius: 18
        color: ShellPalette.primary
        Behavior on x {
            NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
        }
    }

    Accessible.role: Accessible.PageTabList
    Accessible.name: "套餐类型"

    Repeater {
        model: tabs.labels.slice(0, 2)
        delegate: Item {
            id: segment
            required property int index
            required property string modelData
            x: 4 + index * tabs.segmentWidth
            y: 4
            width: tabs.segmentWidth
            height: 36
            Accessible.role: Accessible.PageTab
            Accessible.name: segment.modelData
            Accessible.selectable: true
            Accessible.selected: segment.index === tabs.currentIndex
            Accessible.onPressAction: tabs.tapped(segment.index)
            Text {
                anchors.centerIn: parent
                text: segment.modelData
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: segment.index === tabs.currentIndex ? "#FFFFFF" : ShellPalette.textSecondary
            }
            TapHandler {
                onTapped: tabs.tapped(segment.index)
            }
        }
    }

    // Measures the labels.
    Text { id: first; visible: false; text: tabs.labels.length > 0 ? tabs.labels[0] : ""; font.pixelSize: 14 }
    Text { id: second; visible: false; text: tabs.labels.length > 1 ? tabs.labels[1] : ""; font.pixelSize: 14 }
}
