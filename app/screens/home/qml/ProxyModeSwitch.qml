import QtQuick
import Pendrix.Ui

// Two segments, left to right, for the rule mode and the global mode; a tinted indicator slides under
// the segment of the current mode (none for a mode without a segment). It only reports taps.
Item {
    id: control

    property var modes: ["智能", "全局"]
    property var icons: []
    property string selectedMode
    // The colour of a mode label.
    property var colorForMode: function(mode) { return ShellPalette.primary }
    property bool isDark: ShellPalette.dark
    signal modeChanged(string mode)

    readonly property int index: modes.indexOf(selectedMode)
    readonly property color colour: colorForMode(selectedMode)
    readonly property real innerWidth: width - 8
    readonly property var inOut: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]

    implicitHeight: segmentRow.implicitHeight + 8

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 10
        color: control.isDark ? Qt.rgba(1, 1, 1, 0.05) : "#EEEEEE"
        clip: true

        Rectangle {
            id: indicator
            y: 4
            height: parent.height - 8
            width: control.innerWidth / 2 - 8
            x: control.index < 0 ? -width - 8 : control.index * (control.innerWidth / 2) + 4 + 4
            radius: 6
            color: ShellPalette.withAlpha(control.colour, control.isDark ? 0.3 : 0.15)
            border.width: 1
            border.color: ShellPalette.withAlpha(control.colour, 0.5)
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.Bezier; easing.bezierCurve: control.inOut } }
            Behavior on color { ColorAnimation { duration: 150 } }
        }

        Row {
            id: segmentRow
            x: 4
            y: 4
            width: control.innerWidth

            Repeater {
                model: control.modes
                delegate: Item {
                    id: segment
                    required property int index
                    required property string modelData
                    readonly property bool current: modelData === control.selectedMode
                    width: control.innerWidth / 2
                    implicitHeight: label.implicitHeight + 16

                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                    Accessible.checkable: true
                    Accessible.checked: current
                    Accessible.onPressAction: control.modeChanged(modelData)
                    Accessible.onToggleAction: control.modeChanged(modelData)

                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: control.icons[segment.index] || ""
                            size: 14
                            color: segment.current ? control.colorForMode(segment.modelData)
                                 : control.isDark ? Qt.rgba(1, 1, 1, 0.38) : "#BDBDBD"
                        }
                        Text {
                            id: label
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData
                            font.pixelSize: 12
                            font.weight: segment.current ? Font.DemiBold : Font.Normal
                            color: segment.current ? control.colorForMode(segment.modelData)
                                 : control.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#757575"
                            Behavior on color { ColorAnimation { duration: 150 } }
                        }
                    }
                    TapHandler {
                        onTapped: control.modeChanged(segment.modelData)
                    }
                }
            }
        }
    }
}
