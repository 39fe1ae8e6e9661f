import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The body of the "等待支付" dialog of the payment page: a spinner, the two lines and the buttons
// "取消" and "我已支付". The payment page closes the dialog itself when the order is paid.
Column {
    id: body

    property int dialogId: 0
    // The PaymentScreenModel that opened the dialog.
    property var model: null

    width: parent ? parent.width : 280
    spacing: 12

    BusyIndicator {
        anchors.horizontalCenter: parent.horizontalCenter
        running: true
        width: 36
        height: 36
        Material.accent: ShellPalette.primary
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "正在等待支付完成..."
        font.pixelSize: 15
        color: ShellPalette.textPrimary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "请在浏览器中完成支付"
        font.pixelSize: 13
        color: ShellPalette.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Row {
        anchors.right: parent.right
        spacing: 8

        Button {
            text: "取消"
            flat: true
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: if (body.model) body.model.cancelWaiting()
        }
        Button {
            text: "我已支付"
            highlighted: true
            Material.accent: ShellPalette.primary
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: if (body.model) body.model.confirmPaidNow()
        }
    }
}
