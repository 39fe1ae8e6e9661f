import QtQuick
import Pendrix.Ui

// The warning that the computer's clock is far off the standard time. Follows the theme in force,
// except its orange icon and grey advice; it can only be left through "我知道了".
Column {
    id: dialog

    property int dialogId: 0
    // The first line: which way the clock is off and by about how many minutes.
    property string message

    readonly property color orange: "#FF9800"
    readonly property color grey: "#9E9E9E"

    width: parent ? parent.width : 292
    spacing: 12

    Row {
        spacing: 10

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.glyph(0xE8B5)
            size: 28
            color: dialog.orange
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "系统时间异常"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: ShellPalette.textPrimary
        }
    }

    Text {
        objectName: "clockMessage"
        width: parent.width
        wrapMode: Text.Wrap
        text: dialog.message
        font.pixelSize: 15
        color: ShellPalette.textPrimary
    }
    Text {
        width: parent.width
        text: "这可能导致："
        font.pixelSize: 14
        font.weight: Font.Medium
        color: ShellPalette.textPrimary
    }
    Column {
        width: parent.width
        spacing: 4

        Text {
            width: parent.width
            text: "• 部分节点无法连接"
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
        Text {
            width: parent.width
            text: "• 网络验证失败"
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "请在系统设置中校准时间后重启应用。"
        font.pixelSize: 14
        color: dialog.grey
    }

    Rectangle {
        anchors.right: parent.right
        implicitWidth: okLabel.implicitWidth + 28
        implicitHeight: 40
        radius: 10
        color: "transparent"
        opacity: okTap.pressed ? 0.8 : 1.0

        Text {
            id: okLabel
            anchors.centerIn: parent
            text: "我知道了"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: ShellPalette.primary
        }
        Accessible.role: Accessible.Button
        Accessible.name: okLabel.text
        Accessible.onPressAction: DialogService.answer(dialog.dialogId, "ok")
        TapHandler {
            id: okTap
            onTapped: DialogService.answer(dialog.dialogId, "ok")
        }
    }
}
