import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The frame of the sign-in pages, back to front: the background; the theme-mode button at the top
// right, the page's form (centred, at most 400 wide, scrolling when the window is short) and its footer
// link near the bottom; the title bar with the window's caption buttons.
Item {
    id: frame

    property bool isDark: ShellPalette.dark
    // The form's items, top to bottom.
    default property alias form: formColumn.data
    // The footer link.
    property alias footer: footerHolder.data
    // Only the background, a spinner and the title bar (a page that still loads what it needs).
    property bool loading: false

    SignInBackground {
        anchors.fill: parent
        isDark: frame.isDark
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.topMargin: 28
        visible: !frame.loading

        ThemeModeButton {
            id: modeButton
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: 8
            isDark: frame.isDark
        }

        Flickable {
            id: flick
            anchors.top: modeButton.bottom
            anchors.bottom: footerHolder.top
            anchors.bottomMargin: 8
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, formColumn.implicitHeight)
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: formColumn
                width: Math.min(400, flick.width) - 48
                x: (flick.width - width) / 2
                y: Math.max(0, (flick.height - implicitHeight) / 2)
            }
        }

        Item {
            id: footerHolder
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40
            anchors.horizontalCenter: parent.horizontalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: frame.loading
        running: frame.loading
        Material.accent: ShellPalette.primary
    }

    WindowsTitleBar {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        isDark: frame.isDark
    }
}
