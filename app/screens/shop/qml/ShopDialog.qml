import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// A dialog of a shop page, opened and closed by its view-model: a title over its content and a row of
// buttons at the bottom right. `closed` tells the view-model that it went (Escape or a tap outside).
Popup {
    id: dialog

    property string title
    property bool isDark: ShellPalette.dark
    default property alias content: body.data
    property alias buttons: buttonRow.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 400) - 48, 360)
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // The dimming of every layer, in light and dark alike (the style's own lightens a dark page).
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
    // Escape closes it by its close policy; the mouse's back button through the back router.
    BackHandler {
        active: dialog.visible
        onPressed: dialog.close()
    }
    background: Rectangle {
        radius: 20
        color: dialog.isDark ? "#2A2A3A" : "#FFFFFF"
    }
    Column {
        width: parent.width
        spacing: 14
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        Text {
            width: parent.width
            text: dialog.title
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: dialog.isDark ? "#FFFFFF" : "#DD000000"
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
        }
        Row {
            id: buttonRow
            anchors.right: parent.right
            spacing: 8
        }
    }
}
