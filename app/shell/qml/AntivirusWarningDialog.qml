import QtQuick
import Pendrix.Ui

// The advice shown when the proxy core could not start, most likely because antivirus software
// stopped it. Follows the theme in force, except its orange accents; it can only be left through
// "我知道了".
Column {
    id: dialog

    property int dialogId: 0
    // The core executable's file name, shown in the first step.
    property string coreFileName

    readonly property color orange: "#FF9800"

    width: parent ? parent.width : 292
    spacing: 12

    Row {
        spacing: 10

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.warningAmber
            size: 28
            color: dialog.orange
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "核心启动失败"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: ShellPalette.textPrimary
        }
    }

    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: "检测到核心进程无法正常启动，可能被杀毒软件拦截。"
        font.pixelSize: 14
        color: ShellPalette.textPrimary
    }
    Text {
        width: parent.width
        text: "请尝试以下操作："
        font.pixelSize: 14
        font.bold: true
        color: ShellPalette.textPrimary
    }
    Column {
        width: parent.width
        spacing: 6

        Text {
            objectName: "coreFileStep"
            width: parent.width
            wrapMode: Text.Wrap
            text: "1. 将 \"" + dialog.coreFileName + "\" 添加到杀毒软件白名单"
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "2. 暂时关闭杀毒软件后重试"
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "3. 以管理员身份运行本应用"
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
    }

    Rectangle {
        width: parent.width
        height: hintRow.implicitHeight + 24
        radius: 8
        color: ShellPalette.withAlpha(dialog.orange, 0.1)

        Row {
            id: hintRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.infoOutline
                size: 20
                color: dialog.orange
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28
                wrapMode: Text.Wrap
                text: "如果问题持续，请联系客服获取帮助"
                font.pixelSize: 13
                color: dialog.orange
            }
        }
    }

    Rectangle {
        id: okButton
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
