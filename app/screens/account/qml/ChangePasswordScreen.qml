import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Account

// The password change page ("/change-password").
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark

    ChangePasswordScreenModel {
        id: vm
    }

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "修改密码"
            isDark: page.isDark
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                x: 24
                y: 16
                width: flick.width - 48
                spacing: 14

                Text {
                    text: "修改密码"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: page.textColor
                }
                Text {
                    text: "请输入当前密码和新密码"
                    font.pixelSize: 14
                    color: page.secondaryText
                }
                Item { width: 1; height: 8 }

                SignInTextField {
                    id: currentField
                    width: parent.width
                    isDark: page.isDark
                    placeholderText: "请输入当前密码"
                    accessibleLabel: "当前密码"
                    echoMode: TextInput.Password
                    leftPadding: 44
                    text: vm.currentPassword
                    onTextEdited: vm.currentPassword = text
                    MaterialIcon {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        size: 20
                        icon: Icons.glyph(0xE897)  // lock
                        color: page.secondaryText
                    }
                }
                SignInTextField {
                    width: parent.width
                    isDark: page.isDark
                    placeholderText: "请输入新密码（至少8位）"
                    accessibleLabel: "新密码"
                    isPassword: true
                    obscure: vm.obscureNew
                    text: vm.newPassword
                    onTextEdited: vm.newPassword = text
                    onToggleObscure: vm.obscureNew = !vm.obscureNew
                }
                SignInTextField {
                    width: parent.width
                    isDark: page.isDark
                    placeholderText: "请再次输入新密码"
                    accessibleLabel: "确认新密码"
                    isPassword: true
                    obscure: vm.obscureConfirm
                    text: vm.confirmPassword
                    onTextEdited: vm.confirmPassword = text
                    onToggleObscure: vm.obscureConfirm = !vm.obscureConfirm
                }
                Text {
                    visible: vm.confirmError.length > 0
                    text: vm.confirmError
                    font.pixelSize: 12
                    color: ShellPalette.error
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { width: 1; height: 8 }

                GradientButton {
                    width: parent.width
                    height: 52
                    text: "确认修改"
                    loading: vm.isLoading
                    color: vm.canSubmit ? ShellPalette.primary : "#9E9E9E"
                    // Grey and out of reach, for a screen reader too, until the form can be sent.
                    enabled: vm.canSubmit
                    isDark: page.isDark
                    Accessible.name: "确认修改"
                    onClicked: if (vm.canSubmit) vm.submit()
                }

                GlassCard {
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark

                    Column {
                        width: parent.width
                        spacing: 8
                        Text {
                            text: "密码要求"
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Repeater {
                            model: ["新密码长度至少8位", "建议使用字母、数字和符号组合", "修改成功后需使用新密码重新登录"]
                            delegate: Text {
                                required property string modelData
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: "• " + modelData
                                font.pixelSize: 13
                                color: page.secondaryText
                            }
                        }
                    }
                }
            }
        }
    }
}
