import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.State
import Pendrix.Account

// The registration page ("/register"). Its form follows the panel's rules.
Item {
    id: page

    readonly property bool isDark: ShellPalette.dark

    RegisterScreenModel {
        id: vm
    }
    // The page starts its work once it is in the root navigator (never in a bare QML engine).
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    StackView.onActivating: vm.start()

    SignInFrame {
        anchors.fill: parent
        isDark: page.isDark
        loading: vm.isLoadingConfig

        Spacer { height: 16 }
        SignInTitle {
            text: "注册"
            isDark: page.isDark
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Spacer { height: 28 }

        SignInTextField {
            visible: vm.showNickname
            width: parent.width
            isDark: page.isDark
            placeholderText: "昵称"
            text: vm.nickname
            onTextEdited: vm.nickname = text
        }
        Spacer { height: 14; visible: vm.showNickname }

        SignInTextField {
            id: emailField
            readonly property bool withSuffix: vm.emailSuffixes.length > 0
            width: parent.width
            isDark: page.isDark
            placeholderText: withSuffix ? "邮箱用户名" : "邮箱"
            rightPadding: withSuffix ? suffixPicker.width + 24 : 16
            text: vm.email
            onTextEdited: vm.email = text

            Row {
                id: suffixPicker
                visible: emailField.withSuffix
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "@"
                    font.pixelSize: 14
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                }
                ComboBox {
                    id: suffixBox
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    font.pixelSize: 14
                    implicitWidth: Math.min(170, suffixMetrics.advanceWidth + 64)
                    model: vm.emailSuffixes
                    currentIndex: Math.max(0, vm.emailSuffixes.indexOf(vm.chosenSuffix))
                    displayText: vm.chosenSuffix
                    onActivated: index => vm.chosenSuffix = vm.emailSuffixes[index]
                    Material.foreground: page.isDark ? "#FFFFFF" : "#DD000000"
                    Material.background: "transparent"
                    popup.background: Rectangle {
                        radius: 12
                        color: page.isDark ? ThemeProvider.colors["darkSurfaceVariant"] : "#FFFFFF"
                    }
                    TextMetrics {
                        id: suffixMetrics
                        font.pixelSize: 14
                        text: vm.chosenSuffix
                    }
                }
            }
        }

        Spacer { height: 14; visible: vm.isEmailVerifyRequired }
        EmailCodeRow {
            id: codeRow
            visible: vm.isEmailVerifyRequired
            width: parent.width
            isDark: page.isDark
            sending: vm.isSendingCode
            countdown: vm.countdown
            onTextEdited: vm.emailCode = codeRow.text
            onSendClicked: vm.sendEmailCode()
        }

        Spacer { height: 14 }
        SignInTextField {
            width: parent.width
            isDark: page.isDark
            placeholderText: "密码"
            isPassword: true
            obscure: vm.obscurePassword
            text: vm.password
            onTextEdited: vm.password = text
            onToggleObscure: vm.obscurePassword = !vm.obscurePassword
        }
        Spacer { height: 14 }
        SignInTextField {
            width: parent.width
            isDark: page.isDark
            placeholderText: "确认密码"
            isPassword: true
            obscure: vm.obscureConfirm
            text: vm.confirmPassword
            onTextEdited: vm.confirmPassword = text
            onToggleObscure: vm.obscureConfirm = !vm.obscureConfirm
        }
        Spacer { height: 14 }
        SignInTextField {
            width: parent.width
            isDark: page.isDark
            placeholderText: vm.isInviteRequired ? "邀请码（必填）" : "邀请码（选填）"
            text: vm.inviteCode
            onTextEdited: vm.inviteCode = text
        }

        Spacer { height: 28 }
        SignInButton {
            width: parent.width
            text: "注册"
            loading: vm.isLoading
            isDark: page.isDark
            onClicked: vm.submit()
        }
        Spacer { height: 24 }

        footer: FooterLink {
            isDark: page.isDark
            lead: "已有账号？"
            action: "登录"
            onTapped: vm.goToLogin()
        }
    }
}
