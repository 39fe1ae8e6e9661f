import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.State

// The e-mail code field with its send button. The button is enabled only when no request runs and the
// countdown is 0; it shows the seconds left while counting down.
Item {
    id: row

    property bool isDark: ShellPalette.dark
    property alias text: codeField.text
    property bool sending: false
    property int countdown: 0
    readonly property bool canSend: !sending && countdown === 0

    signal textEdited()
    signal sendClicked()

    implicitWidth: 352
    implicitHeight: 52

    SignInTextField {
        id: codeField
        anchors.left: parent.left
        anchors.right: sendButton.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: "邮箱验证码"
        isDark: row.isDark
        onTextEdited: row.textEdited()
    }

    Rectangle {
        id: sendButton
        anchors.right: parent.right
        width: 100
        height: 52
        radius: 14
        color: row.canSend ? ShellPalette.withAlpha(ShellPalette.primary, row.isDark ? 0.2 : 0.1)
                           : (row.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE")
        border.width: row.canSend ? 1 : 0
        border.color: ShellPalette.withAlpha(ShellPalette.primary, row.isDark ? 0.3 : 0.2)
        Accessible.role: Accessible.Button
        Accessible.name: row.countdown > 0 ? row.countdown + "s" : "发送验证码"
        Accessible.onPressAction: if (row.canSend) row.sendClicked()

        BusyIndicator {
            anchors.centerIn: parent
            width: 20
            height: 20
            padding: 0
            visible: row.sending
            running: row.sending
            Material.accent: ShellPalette.primary
        }
        Text {
            anchors.centerIn: parent
            visible: !row.sending
            text: row.countdown > 0 ? row.countdown + "s" : "发送验证码"
            font.pixelSize: 14
            font.weight: Font.Medium
            color: row.canSend ? (row.isDark ? ShellPalette.primary : ThemeProvider.colors["primaryDark"])
                               : (row.isDark ? Qt.rgba(1, 1, 1, 0.4) : "#9E9E9E")
        }
        TapHandler {
            enabled: row.canSend
            onTapped: row.sendClicked()
        }
    }
}
