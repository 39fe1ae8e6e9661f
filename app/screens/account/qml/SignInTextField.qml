import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// A single-line field of the sign-in pages with a hint in place of a label. A password field hides its
// text and carries an eye button that shows or hides it.
TextField {
    id: field

    property bool isDark: ShellPalette.dark
    property bool isPassword: false
    property bool obscure: true
    // What assistive technology calls the field (also while it is a password field); the hint by default.
    property string accessibleLabel: placeholderText
    // The eye button was tapped.
    signal toggleObscure()

    font.pixelSize: 16
    implicitHeight: 52
    leftPadding: 16
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    rightPadding: isPassword ? 48 : 16
    echoMode: isPassword && obscure ? TextInput.Password : TextInput.Normal
    passwordCharacter: "•"
    inputMethodHints: isPassword ? (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData) : Qt.ImhNone
    color: isDark ? "#FFFFFF" : "#DD000000"
    placeholderTextColor: isDark ? Qt.rgba(1, 1, 1, 0.4) : "#9E9E9E"
    selectByMouse: true
    Material.accent: ShellPalette.primary
    Accessible.name: accessibleLabel

    background: Rectangle {
        radius: 14
        color: field.isDark ? Qt.rgba(1, 1, 1, 0.06) : "#FFFFFF"
        border.width: field.activeFocus ? 1.5 : 1
        border.color: field.activeFocus ? ShellPalette.primary
                                        : (field.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0")
    }

    MaterialIcon {
        visible: field.isPassword
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        size: 22
        // visibility_off, visibility
        icon: field.obscure ? Icons.glyph(0xE8F5) : Icons.glyph(0xE8F4)
        color: field.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
        Accessible.role: Accessible.Button
        Accessible.name: field.obscure ? "显示密码" : "隐藏密码"
        Accessible.onPressAction: field.toggleObscure()
        TapHandler {
            onTapped: field.toggleObscure()
        }
    }
}
