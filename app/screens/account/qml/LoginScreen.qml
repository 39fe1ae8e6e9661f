import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Account

// The login page ("/login").
Item {
    id: page

    readonly property bool isDark: ShellPalette.dark

    LoginScreenModel {
        id: vm
    }
    // The page starts its work once it is in the root navigator (never in a bare QML engine).
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    StackView.onActivating: vm.start()

    SignInFrame {
        anchors.fill: parent
        isDark: page.isDark

        Spacer { height: 0.02 * page.height }

        Item {
            width: parent.width
            height: 70

            Image {
                id: logo
                anchors.centerIn: parent
                width: 70
                height: 70
                source: "qrc:/" + "assets/images/icon/app_icon.png"
                sourceSize: Qt.size(140, 140)
                fillMode: Image.PreserveAspectFit
                smooth: true
                Component.onCompleted: vm.logoLoading()
                onStatusChanged: if (status === Image.Error) vm.logoFailed("无法加载图片 " + source)
            }
            MaterialIcon {
                anchors.centerIn: parent
                visible: logo.status === Image.Error
                icon: Icons.glyph(0xE000)
                size: 70
                color: ShellPalette.error
            }
        }

        Spacer { height: 40 }
        SignInTitle {
            text: "登录"
            isDark: page.isDark
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Spacer { height: 32 }

        SignInTextField {
            id: emailField
            objectName: "emailField"
            width: parent.width
            isDark: page.isDark
            placeholderText: "邮箱"
            text: vm.email
            onTextEdited: vm.email = text
            Keys.onReturnPressed: passwordField.forceActiveFocus()
            Keys.onEnterPressed: passwordField.forceActiveFocus()
        }
        Spacer { height: 16 }
        SignInTextField {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            isDark: page.isDark
            placeholderText: "密码"
            isPassword: true
            obscure: vm.obscurePassword
            text: vm.password
            onTextEdited: vm.password = text
            onToggleObscure: vm.obscurePassword = !vm.obscurePassword
            Keys.onReturnPressed: vm.submitFromPasswordField()
            Keys.onEnterPressed: vm.submitFromPasswordField()
        }
        Spacer { height: 16 }

        Item {
            width: parent.width
            height: 24

            Row {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Rectangle {
                    width: 20
                    height: 20
                    radius: 4
                    anchors.verticalCenter: parent.verticalCenter
                    color: vm.rememberPassword ? ShellPalette.primary
                                                  : (page.isDark ? Qt.rgba(1, 1, 1, 0.1) : "#F5F5F5")
                    border.width: vm.rememberPassword ? 0 : 1
                    border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD"

                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: vm.rememberPassword
                        icon: Icons.check
                        size: 14
                        color: "#FFFFFF"
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "记住密码"
                    font.pixelSize: 14
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.8) : "#424242"
                }
                Accessible.role: Accessible.CheckBox
                Accessible.name: "记住密码"
                Accessible.checkable: true
                Accessible.checked: vm.rememberPassword
                Accessible.onPressAction: vm.rememberPassword = !vm.rememberPassword
                Accessible.onToggleAction: vm.rememberPassword = !vm.rememberPassword
                TapHandler {
                    onTapped: vm.rememberPassword = !vm.rememberPassword
                }
            }

            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: vm.canResetPassword
                text: "忘记密码"
                font.pixelSize: 14
                color: page.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: vm.openForgotPassword()
                TapHandler {
                    onTapped: vm.openForgotPassword()
                }
            }
        }

        Spacer { height: 20 }
        SignInButton {
            width: parent.width
            text: "登录"
            loading: vm.isLoading
            isDark: page.isDark
            onClicked: vm.submit()
        }

        footer: FooterLink {
            isDark: page.isDark
            lead: "还没有账号？"
            action: "注册"
            onTapped: vm.openRegister()
        }
    }
}
