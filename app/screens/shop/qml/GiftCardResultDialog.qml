import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The body of the dialog "兑换成功": what the card gave, as the panel wrote it (plain text), and
// "确定", which closes the dialog and the gift card page.
Column {
    id: body

    property int dialogId: -1
    property string message

    width: parent ? parent.width : 300
    spacing: 16

    Row {
        spacing: 12
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
            MaterialIcon {
                anchors.centerIn: parent
                icon: Icons.check
                size: 24
                color: ShellPalette.primary
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "兑换成功"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: ShellPalette.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Text {
        width: parent.width
        text: body.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        color: ShellPalette.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    GradientButton {
        width: parent.width
        height: 44
        text: "确定"
        Accessible.name: "确定"
        onClicked: DialogService.answer(body.dialogId, true)
    }
}
