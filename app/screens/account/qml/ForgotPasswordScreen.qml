import QtQuick
import Pendrix.Ui
import Pendrix.Account

// The password reset page ("/forgot-password").
Item {
    id: page

    readonly property bool isDark: ShellPalette.dark

    ForgotPasswordScreenModel {
        id: vm
    }

    SignInFrame {
        anchors.fill: parent
        isDark: page.isDark

        Spacer { height: 0.05 * page.height }

        SignInTitle {
            text: "忘记密码"
            isDark: page.isDark
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Spacer { height: 8 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "输入您的邮箱以重置密码"
            font.pixelSize: 14
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
        }
        Spacer { height: 32 }

        SignInTextField {
            width: parent.width
            isDark: page.isDark
            placeholderText: "邮箱"
            text: vm.email
            onTextEdited: vm.email = text
        }
        Spacer { height: 14 }
        SignInTextField {
            width: parent.width
            isDark: page.isDark
            placeholderText: "新密码"
            isPassword: true
            obscure: vm.obscurePassword
            text: vm.newPassword
            onTextEdited: vm.newPassword = text
            onToggleObscure: vm.obscurePassword = !vm.obscurePassword
        }
        Spacer { height: 14 }
        EmailCodeRow {
            id: codeRow
            width: parent.width
            isDark: page.isDark
            sending: vm.isSendingCode
            countdown: vm.countdown
            onTextEdited: vm.code = codeRow.text
            onSendClicked: vm.sendCode()
        }
        Spacer { height: 28 }
        SignInButton {
            width: parent.width
            text: "重置密码"
            loading: vm.isLoading
            isDark: page.isDark
            onClicked: vm.resetPassword()
        }

        footer: FooterLink {
            isDark: page.isDark
            backArrow: true
            action: "返回登录"
            onTapped: vm.backToLogin()
        }
    }
}
