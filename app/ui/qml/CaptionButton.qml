import QtQuick
import Pendrix.Ui

// A minimise or close button of the module's own window caption (46 x 32). The ink variant (title
// bar) animates its background and waits for its action; the plain one (window chrome) just starts it.
Item {
    id: button

    // Above every layer: a layer's dimming leaves the window's buttons reachable, and so does
    // assistive technology.
    readonly property bool pendrixAboveLayers: true

    property string icon
    property bool isDark: ShellPalette.dark
    property bool isClose: false
    property bool ink: false
    readonly property bool isHovering: hover.hovered

    signal pressed()

    implicitWidth: 46
    implicitHeight: 32

    Rectangle {
        anchors.fill: parent
        color: WindowControls.captionBackground(button.isHovering, button.isDark, button.isClose)
        Behavior on color {
            enabled: button.ink
            ColorAnimation { duration: 200 }
        }
    }

    MaterialIcon {
        anchors.centerIn: parent
        icon: button.icon
        size: 16
        color: WindowControls.captionIcon(button.isHovering, button.isDark, button.isClose)
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.ArrowCursor
    }

    Accessible.role: Accessible.Button
    Accessible.name: button.isClose ? "关闭窗口" : "最小化"
    Accessible.onPressAction: button.pressed()

    TapHandler {
        onTapped: button.pressed()
    }
}
