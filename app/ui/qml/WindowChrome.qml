import QtQuick
import Pendrix.Ui

// Wraps a secondary page: an invisible 40-pixel drag strip over its top (except the 140 pixels at the
// right where the caption buttons sit) that still lets taps reach the page, and the caption buttons.
Item {
    id: chrome

    default property alias content: page.data
    property bool isDark: ShellPalette.dark

    clip: true

    Item {
        id: page
        anchors.fill: parent
    }

    Item {
        id: dragStrip
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.rightMargin: 140
        height: 40

        DragHandler {
            target: null
            grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.ApprovesTakeOverByAnything
            onActiveChanged: if (active) WindowControls.startDragging()
        }
    }

    CaptionButtons {
        anchors.top: parent.top
        anchors.right: parent.right
        isDark: chrome.isDark
    }
}
