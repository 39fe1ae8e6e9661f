import QtQuick
import Pendrix.Ui

// A payment link that the browser could not open, shown whole so that it can be read, selected and
// copied: in the dialog "无法打开支付页面" and in the card shop's order dialog.
Rectangle {
    id: box

    property int dialogId: 0
    property string link
    property bool isDark: ShellPalette.dark

    width: parent ? parent.width : 280
    implicitHeight: linkText.implicitHeight + 20
    height: implicitHeight
    radius: 8
    color: isDark ? Qt.rgba(1, 1, 1, 0.06) : "#F5F5F5"
    border.width: 1
    border.color: isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0"

    TextEdit {
        id: linkText
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 10
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        textFormat: TextEdit.PlainText
        text: box.link
        font.pixelSize: 12
        color: box.isDark ? "#E0E0E0" : "#424242"
        selectionColor: ShellPalette.withAlpha(ShellPalette.primary, 0.35)
        Accessible.role: Accessible.StaticText
        Accessible.name: "支付链接"
        Accessible.description: box.link
    }
}
