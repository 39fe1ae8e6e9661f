import QtQuick
import Pendrix.Ui

// The body of the dialogs that end a purchase: a check mark, the heading, the plan name in the
// primary colour (when given), one line and one full-width button that closes the dialog.
Column {
    id: body

    property int dialogId: 0
    property string heading
    property string planName
    property string line
    property string buttonLabel

    width: parent ? parent.width : 300
    spacing: 12
    Accessible.role: Accessible.Dialog
    Accessible.name: heading

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64
        height: 64
        radius: 32
        color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
        MaterialIcon {
            anchors.centerIn: parent
            icon: Icons.check
            size: 36
            color: ShellPalette.primary
        }
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: body.heading
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.weight: Font.Bold
        color: ShellPalette.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        width: parent.width
        visible: body.planName.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: body.planName
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: ShellPalette.primary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: body.line
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: ShellPalette.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    GradientButton {
        width: parent.width
        text: body.buttonLabel
        onClicked: DialogService.answer(body.dialogId, "done")
    }
}
