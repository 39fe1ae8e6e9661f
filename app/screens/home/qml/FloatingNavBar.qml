import QtQuick
import Pendrix.Ui

// The floating bottom bar of the main frame: one icon per tab, a pill behind the current one that
// glides from the previous tab in 150 ms.
Item {
    id: bar

    property int currentIndex: 0
    // [{icon: "home" | "shop" | "person", name}]
    property var items: []
    property bool isDark: ShellPalette.dark
    signal tapped(int index)

    readonly property int count: items ? items.length : 0
    readonly property real barWidth: count >= 3 ? Math.min(400, 0.8 * width) : Math.min(240, 0.5 * width)
    readonly property real itemWidth: count > 0 ? (barWidth - 32) / count : 0
    property int previousIndex: 0
    property int shownIndex: 0
    property real glide: 0

    implicitHeight: count > 0 ? 104 : 0
    height: implicitHeight
    visible: count > 0

    Component.onCompleted: {
        previousIndex = currentIndex
        shownIndex = currentIndex
        glide = 0
    }
    onCurrentIndexChanged: {
        if (currentIndex === shownIndex)
            return
        previousIndex = shownIndex
        shownIndex = currentIndex
        glideAnimation.restart()
    }

    NumberAnimation {
        id: glideAnimation
        target: bar
        property: "glide"
        from: 0
        to: 1
        duration: 150
        easing.type: Easing.OutCubic
    }

    function iconOf(name) {
        if (name === "shop")
            return Icons.glyph(0xF1CC)  // shopping bag
        if (name === "person")
            return Icons.glyph(0xE7FD)
        return Icons.glyph(0xE88A)  // home
    }

    SoftShadow {
        anchors.fill: surface
        cornerRadius: 32
        verticalOffset: 3
        blur: 8
        spread: 2
        color: bar.isDark ? Qt.rgba(0, 0, 0, 0.5) : ShellPalette.withAlpha("#9E9E9E", 0.3)
    }

    Rectangle {
        id: surface
        width: bar.barWidth
        height: 64
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 40
        radius: 32
        color: Qt.tint(ShellPalette.surface, ShellPalette.withAlpha(ShellPalette.primary, 0.08))

        // The bar floats over the page: a press on it, between the tabs too, is the bar's alone and
        // never reaches the row or card beneath.
        MouseArea {
            anchors.fill: parent
            preventStealing: true
        }

        Rectangle {
            id: pill
            x: 16 + bar.itemWidth * (bar.previousIndex + (bar.shownIndex - bar.previousIndex) * bar.glide)
            y: 8
            width: bar.itemWidth
            height: 48
            radius: 24
            color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
        }

        Row {
            x: 16
            height: parent.height

            Repeater {
                model: bar.items
                delegate: Item {
                    id: navItem
                    required property int index
                    required property var modelData
                    width: bar.itemWidth
                    height: 64

                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.name
                    Accessible.selected: index === bar.currentIndex
                    Accessible.onPressAction: bar.tapped(index)

                    MaterialIcon {
                        anchors.centerIn: parent
                        icon: bar.iconOf(navItem.modelData.icon)
                        size: 28
                        color: navItem.index === bar.currentIndex ? ShellPalette.primary : ShellPalette.textHint
                    }
                    MouseArea {
                        anchors.fill: parent
                        preventStealing: true
                        onClicked: bar.tapped(navItem.index)
                    }
                }
            }
        }
    }
}
