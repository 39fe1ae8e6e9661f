import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The body of the final delete dialog: the phrase to type, the field, and the two buttons. "确认删除"
// works only while the typed text equals the phrase exactly.
Column {
    id: body

    property int dialogId: 0
    property string phrase

    width: parent ? parent.width : 320
    spacing: 0

    Text {
        width: parent.width
        text: "请输入以下文字以确认删除："
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: ShellPalette.textSecondary
    }
    Item { width: 1; height: 8 }
    Rectangle {
        width: parent.width
        height: phraseText.implicitHeight + 24
        radius: 8
        color: ShellPalette.withAlpha(ShellPalette.error, 0.1)
        border.color: ShellPalette.withAlpha(ShellPalette.error, 0.3)
        Text {
            id: phraseText
            anchors.fill: parent
            anchors.margins: 12
            text: body.phrase
            font.pixelSize: 13
            font.weight: Font.Medium
            color: ShellPalette.dark ? "#EF9A9A" : "#B71C1C"
            Accessible.role: Accessible.StaticText
            Accessible.name: body.phrase
        }
    }
    Item { width: 1; height: 16 }
    TextField {
        id: field
        objectName: "phraseField"
        width: parent.width
        placeholderText: "请输入上方文字"
        // Readable on the dark panel too, whatever the toolkit's own theme is.
        color: ShellPalette.textPrimary
        placeholderTextColor: ShellPalette.textSecondary
        Material.accent: ShellPalette.error
        Accessible.name: "请输入上方文字"
    }
    Item { width: 1; height: 16 }
    Row {
        anchors.right: parent.right
        spacing: 8
        DialogButton {
            text: "取消"
            onClicked: DialogService.answer(body.dialogId, false)
        }
        // A filled red button, grey and inert until the phrase is typed exactly.
        DialogButton {
            id: confirmButton
            objectName: "confirmDelete"
            readonly property bool matches: field.text === body.phrase
            text: "确认删除"
            actionStyle: "filledDanger"
            enabled: matches
            onClicked: if (matches) DialogService.answer(body.dialogId, true)
        }
    }
}
