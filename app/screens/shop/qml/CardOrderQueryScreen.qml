import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The card shop's order query "订单查询" ("/faka/query").
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color primary: ShellPalette.primary

    isDark: ShellPalette.dark
    Accessible.name: "订单查询"

    CardOrderQueryScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "订单查询"
            isDark: page.isDark
        }

        GlassCard {
            id: queryCard
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            isDark: page.isDark
            Row {
                width: parent.width
                spacing: 8
                Rectangle {
                    id: captchaBox
                    width: 110
                    height: 44
                    radius: 8
                    clip: true
                    border.width: 1
                    border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.2) : "#E0E0E0"
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F1F5F9"
                    Accessible.role: Accessible.Button
                    Accessible.name: "验证码图片"
                    Accessible.onPressAction: vm.refreshCaptcha()
                    Image {
                        anchors.fill: parent
                        visible: !vm.captchaLoading && vm.captchaImage.length > 0
                        source: vm.captchaImage
                        fillMode: Image.PreserveAspectFit
                    }
                    BusyIndicator { anchors.centerIn: parent; width: 22; height: 22; padding: 0; visible: vm.captchaLoading; running: visible; Material.accent: page.primary }
                    Row {
                        anchors.centerIn: parent
                        spacing: 2
                        visible: !vm.captchaLoading && vm.captchaImage.length === 0
                        MaterialIcon { icon: Icons.glyph(0xE5D5); size: 14; color: "#9E9E9E" }
                        Text { text: "点击获取"; font.pixelSize: 12; color: "#9E9E9E" }
                    }
                    TapHandler { onTapped: vm.refreshCaptcha() }
                }
                TextField {
                    width: parent.width - captchaBox.width - queryButton.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: TextInput.AlignHCenter
                    text: vm.captcha
                    placeholderText: "请输入验证码"
                    selectByMouse: true
                    color: page.textColor
                    Material.accent: page.primary
                    Accessible.name: "验证码"
                    onTextEdited: vm.captcha = text
                    onAccepted: vm.search()
                }
                GradientButton {
                    id: queryButton
                    anchors.verticalCenter: parent.verticalCenter
                    width: 72
                    height: 44
                    text: "查询"
                    isDark: page.isDark
                    Accessible.role: Accessible.Button
                    Accessible.name: "查询"
                    onClicked: vm.search()
                }
            }
        }

        Item {
            anchors.top: queryCard.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.resultState === "loading"
                running: visible
                Material.accent: page.primary
                Accessible.name: "加载中"
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 12
                visible: vm.resultState !== "loading" && vm.resultState !== "list"
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(vm.resultState === "error" ? 0xE001 : vm.resultState === "idle" ? 0xE8B6 : 0xE8B0)
                    size: 48
                    color: vm.resultState === "error" ? ShellPalette.error : "#9E9E9E"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: vm.resultState === "error" ? vm.errorText
                          : vm.resultState === "idle" ? "输入订单号或联系方式查询" : "未找到相关订单"
                    font.pixelSize: 14
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ListView {
                id: orderList
                anchors.fill: parent
                visible: vm.resultState === "list"
                clip: true
                spacing: 12
                model: vm.orders
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: GlassCard {
                    id: card
                    required property string tradeNo
                    required property string commodityName
                    required property bool hasCommodity
                    required property string amountText
                    required property string createTime
                    required property bool paid
                    required property string statusText
                    width: orderList.width
                    verticalMargin: 0
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 8
                        Item {
                            width: parent.width
                            height: 30
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "订单号: " + card.tradeNo
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: page.textColor
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                                RoundButton {
                                    width: 30; height: 30
                                    flat: true
                                    Accessible.name: "复制订单号"
                                    onClicked: vm.copyTradeNo(card.tradeNo)
                                    MaterialIcon { anchors.centerIn: parent; icon: Icons.glyph(0xE14D); size: 14; color: page.primary }
                                }
                            }
                            Rectangle {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: status.implicitWidth + 14
                                height: 22
                                radius: 11
                                color: card.paid ? "#1A4CAF50" : "#1AFF9800"
                                Text {
                                    id: status
                                    anchors.centerIn: parent
                                    text: card.statusText
                                    font.pixelSize: 11
                                    color: card.paid ? "#4CAF50" : "#FF9800"
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                        Text {
                            visible: card.hasCommodity
                            width: parent.width
                            text: card.commodityName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Item {
                            width: parent.width
                            height: 22
                            Text { text: card.amountText; font.pixelSize: 15; font.weight: Font.Bold; color: page.primary }
                            Text { anchors.right: parent.right; text: card.createTime; textFormat: Text.PlainText; font.pixelSize: 12; color: page.secondaryText }
                        }
                        GradientButton {
                            visible: card.paid
                            width: parent.width
                            height: visible ? 40 : 0
                            text: "查看卡密"
                            isDark: page.isDark
                            Accessible.role: Accessible.Button
                            Accessible.name: "查看卡密"
                            onClicked: vm.showSecret(card.tradeNo)
                        }
                    }
                }
            }
        }
    }

    // "输入密码"
    ShopDialog {
        title: "输入密码"
        isDark: page.isDark
        visible: vm.passwordDialogOpen
        onClosed: vm.cancelPassword()

        TextField {
            width: parent.width
            echoMode: TextInput.Password
            text: vm.passwordText
            placeholderText: "如果设置了密码请输入"
            selectByMouse: true
            color: page.textColor
            Material.accent: page.primary
            // Read by assistive technology as a masked password field with this name.
            property string accessibleLabel: "查单密码"
            Accessible.name: accessibleLabel
            onTextEdited: vm.passwordText = text
            onAccepted: vm.confirmPassword()
        }

        buttons: [
            Button { text: "取消"; flat: true; Material.foreground: page.textColor; Accessible.name: text; onClicked: vm.cancelPassword(); Accessible.onPressAction: vm.cancelPassword() },
            Button { text: "确定"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.confirmPassword(); Accessible.onPressAction: vm.confirmPassword() }
        ]
    }

    // "卡密信息"
    ShopDialog {
        title: "卡密信息"
        isDark: page.isDark
        visible: vm.secretDialogOpen
        onClosed: vm.closeSecret()

        Rectangle {
            width: parent.width
            height: secretText.implicitHeight + 24
            radius: 8
            color: "#F5F5F5"
            TextEdit {
                id: secretText
                anchors.fill: parent
                anchors.margins: 12
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                text: vm.secret
                font.family: "monospace"
                font.pixelSize: 14
                color: "#212121"
                Accessible.role: Accessible.StaticText
                Accessible.name: "卡密"
            }
        }

        buttons: [
            Button { text: "复制"; flat: true; Material.foreground: page.textColor; Accessible.name: text; onClicked: vm.copySecret(); Accessible.onPressAction: vm.copySecret() },
            Button { text: "关闭"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.closeSecret(); Accessible.onPressAction: vm.closeSecret() }
        ]
    }
}
