import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The detail sheet of one order: its fields and, for an unpaid order, "继续支付" (or the notice that
// payment happens on the website) and "取消订单". Answers "pay", "cancel" or true ("关闭").
Column {
    id: body

    property int dialogId: -1
    property string tradeNo
    property string statusText
    property color statusColor
    property string amountText
    property string createdText
    property bool unpaid: false
    property bool payInApp: true

    width: parent ? parent.width : 360
    spacing: 14

    component InfoRow: Item {
        property string label
        property string value
        width: body.width
        height: Math.max(labelText.implicitHeight, valueText.implicitHeight)
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        Text {
            id: labelText
            text: parent.label
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
        Text {
            id: valueText
            anchors.right: parent.right
            width: parent.width - labelText.implicitWidth - 16
            horizontalAlignment: Text.AlignRight
            text: parent.value
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 14
            color: ShellPalette.textPrimary
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "订单详情"
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: ShellPalette.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    InfoRow { label: "订单号"; value: body.tradeNo }
    InfoRow { label: "状态"; value: body.statusText }
    InfoRow { label: "金额"; value: body.amountText }
    InfoRow { label: "创建时间"; value: body.createdText; visible: body.createdText.length > 0 }

    Item { width: 1; height: 4 }

    GradientButton {
        width: parent.width
        height: 48
        visible: body.unpaid && body.payInApp
        text: "继续支付"
        Accessible.name: "继续支付"
        onClicked: DialogService.answer(body.dialogId, "pay")
    }
    Rectangle {
        width: parent.width
        height: notice.implicitHeight + 24
        visible: body.unpaid && !body.payInApp
        radius: 12
        color: ShellPalette.withAlpha(ShellPalette.warning, 0.12)
        Accessible.role: Accessible.StaticText
        Accessible.name: "请前往官网完成支付 应用内支付功能已关闭"
        Row {
            id: notice
            anchors.centerIn: parent
            spacing: 8
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.info
                size: 18
                color: ShellPalette.warning
            }
            Column {
                Text {
                    text: "请前往官网完成支付"
                    font.pixelSize: 14
                    color: ShellPalette.warning
                }
                Text {
                    text: "应用内支付功能已关闭"
                    font.pixelSize: 12
                    color: ShellPalette.withAlpha(ShellPalette.warning, 0.8)
                }
            }
        }
    }
    Button {
        width: parent.width
        visible: body.unpaid
        flat: true
        text: "取消订单"
        Accessible.name: text
        Accessible.onPressAction: clicked()
        onClicked: DialogService.answer(body.dialogId, "cancel")
        contentItem: Text {
            text: "取消订单"
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 15
            color: ShellPalette.withAlpha(ShellPalette.error, 0.8)
        }
        background: Rectangle {
            radius: 12
            color: ShellPalette.surfaceVariant
        }
    }
    Button {
        width: parent.width
        visible: !body.unpaid
        flat: true
        text: "关闭"
        Accessible.name: text
        Accessible.onPressAction: clicked()
        onClicked: DialogService.answer(body.dialogId, true)
        background: Rectangle {
            radius: 12
            color: ShellPalette.surfaceVariant
        }
    }
}
