import QtQuick
import Pendrix.Ui
import Pendrix.State

// The warning that the remote configuration no longer fits this version. Always drawn in the dark
// palette, whatever the theme mode; it can only be left through its buttons. Answers "contact",
// "update" or "later".
Column {
    id: dialog

    property int dialogId: 0
    // The panel behind it (the dark surface), drawn by the dialog layer.
    property color panelColor: colors.darkSurface

    readonly property var colors: ThemeProvider.colors
    readonly property color hintColour: colors.darkTextHint

    width: parent ? parent.width : 292
    spacing: 16

    Row {
        spacing: 10

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.systemUpdate
            size: 28
            color: dialog.colors.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "发现新版本"
            font.pixelSize: 18
            font.bold: true
            color: "#FFFFFF"
        }
    }

    Column {
        width: parent.width
        spacing: 8

        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "检测到服务器配置已更新，当前 App 版本可能无法正常使用部分功能。"
            font.pixelSize: 14
            color: dialog.colors.darkTextSecondary
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: "建议您更新到最新版本，或联系客服获取帮助。"
            font.pixelSize: 14
            color: dialog.colors.darkTextSecondary
        }
    }

    Row {
        anchors.right: parent.right
        spacing: 6

        DialogButton {
            label: "联系客服"
            labelColour: dialog.hintColour
            onClicked: DialogService.answer(dialog.dialogId, "contact")
        }
        DialogButton {
            label: "立即更新"
            filled: true
            fillColour: dialog.colors.primary
            onClicked: DialogService.answer(dialog.dialogId, "update")
        }
        DialogButton {
            label: "暂不更新"
            labelColour: dialog.hintColour
            onClicked: DialogService.answer(dialog.dialogId, "later")
        }
    }

    // A text button, or a filled one with a bold white label.
    component DialogButton: Rectangle {
        id: button
        property string label
        property bool filled: false
        property color fillColour: "transparent"
        property color labelColour: "#FFFFFF"
        signal clicked()

        implicitWidth: buttonLabel.implicitWidth + 28
        implicitHeight: 40
        radius: 10
        color: filled ? fillColour : "transparent"
        opacity: tap.pressed ? 0.8 : 1.0

        Text {
            id: buttonLabel
            anchors.centerIn: parent
            text: button.label
            font.pixelSize: 14
            font.bold: button.filled
            color: button.filled ? "#FFFFFF" : button.labelColour
        }
        Accessible.role: Accessible.Button
        Accessible.name: button.label
        Accessible.onPressAction: button.clicked()
        TapHandler {
            id: tap
            onTapped: button.clicked()
        }
    }
}
