import QtQuick
import Pendrix.Ui

// The 32-pixel title bar of the sign-in pages and the main frame: a drag area over the whole width
// left of the minimise and close buttons. A double click in it maximises or restores the window.
Item {
    id: bar

    property bool isDark: ShellPalette.dark

    implicitHeight: 32
    height: 32

    Item {
        id: dragArea
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom

        DragHandler {
            target: null
            onActiveChanged: if (active) WindowControls.startDragging()
        }
        TapHandler {
            onDoubleTapped: WindowControls.toggleMaximize()
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.top: parent.top

        CaptionButton {
            ink: true
            icon: Icons.minimize
            isDark: bar.isDark
            onPressed: WindowControls.titleBarMinimize()
        }
        CaptionButton {
            ink: true
            icon: Icons.close
            isDark: bar.isDark
            isClose: true
            onPressed: WindowControls.titleBarClose()
        }
    }
}
