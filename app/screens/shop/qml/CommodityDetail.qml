import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// A card-shop commodity "商品详情" ("/faka/detail"): the commodity, the purchase form and the buy bar.
WindowChrome {
    id: page

    property var commodityId: 0

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color primary: ShellPalette.primary

    isDark: ShellPalette.dark
    Accessible.name: "商品详情"

    CommodityDetailModel {
        id: vm
        commodityId: page.commodityId
        onScrollToEndRequested: scrollToEnd.restart()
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
            title: "商品详情"
            isDark: page.isDark
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buyBar.visible ? buyBar.top : parent.bottom

            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.loading
                running: visible
                Material.accent: page.primary
                Accessible.name: "加载中"
            }

            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !vm.loading && vm.errorText.length > 0
                MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: Icons.glyph(0xE001); size: 56; color: "#9E9E9E" }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: vm.errorText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "重试"
                    Material.background: page.primary
                    Material.foreground: "#FFFFFF"
                    Accessible.name: text
                    onClicked: vm.retry()
                }
            }

            Flickable {
                id: flick
                anchors.fill: parent
                visible: !vm.loading && vm.errorText.length === 0 && vm.hasCommodity
                clip: true
                contentWidth: width
                contentHeight: form.implicitHeight + 24
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                NumberAnimation {
                    id: scrollToEnd
                    target: flick
                    property: "contentY"
                    to: Math.max(0, flick.contentHeight - flick.height)
                    duration: 300
                    easing.type: Easing.Bezier
                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                }

                Column {
                    id: form
                    width: flick.width

                    GlassCard {
                        width: parent.width
                        isDark: page.isDark
                        Column {
                            width: parent.width
                            spacing: 10
                            Text {
                                width: parent.width
                                text: vm.name
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 20
                                font.weight: Font.Bold
                                color: page.textColor
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Row {
                                spacing: 10
                                Text {
                                    text: vm.priceText
                                    font.pixelSize: 22
                                    font.weight: Font.Bold
                                    color: page.primary
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: "价格 " + text
                                }
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: stockLabel.implicitWidth + 12
                                    height: 22
                                    radius: 11
                                    color: vm.available ? "#1A4CAF50" : "#1AF44336"
                                    Text {
                                        id: stockLabel
                                        anchors.centerIn: parent
                                        text: vm.stockText
                                        font.pixelSize: 12
                                        color: vm.available ? "#4CAF50" : "#F44336"
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                            }
                            Rectangle { width: parent.width; height: 1; visible: vm.description.length > 0; color: page.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0" }
                            Text {
                                width: parent.width
                                visible: vm.description.length > 0
                                text: vm.description
                                textFormat: Text.RichText
                                wrapMode: Text.Wrap
                                font.pixelSize: 13
                                color: page.secondaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "商品说明"
                            }
                        }
                    }

                    GlassCard {
                        width: parent.width
                        isDark: page.isDark
                        Column {
                            width: parent.width
                            spacing: 12
                            Text { text: "购买信息"; font.pixelSize: 16; font.weight: Font.DemiBold; color: page.textColor }

                            Text { visible: vm.passwordRequired; text: "查单密码"; font.pixelSize: 12; color: page.secondaryText }
                            TextField {
                                width: parent.width
                                visible: vm.passwordRequired
                                echoMode: TextInput.Password
                                text: vm.password
                                placeholderText: "设置后查询卡密需要输入密码"
                                selectByMouse: true
                                color: page.textColor
                                Material.accent: page.primary
                                // Read by assistive technology as a masked password field with this name.
                                property string accessibleLabel: "查单密码"
                                Accessible.name: accessibleLabel
                                onTextEdited: vm.password = text
                            }

                            Row {
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    id: captchaBox
                                    width: 120
                                    height: 48
                                    radius: 8
                                    clip: true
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
                                    BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; padding: 0; visible: vm.captchaLoading; running: visible; Material.accent: page.primary }
                                    Text { anchors.centerIn: parent; visible: !vm.captchaLoading && vm.captchaImage.length === 0; text: "点击获取"; font.pixelSize: 12; color: "#9E9E9E" }
                                    TapHandler { onTapped: vm.refreshCaptcha() }
                                }
                                Column {
                                    width: parent.width - captchaBox.width - 10
                                    Text { text: "验证码"; font.pixelSize: 12; color: page.secondaryText }
                                    TextField {
                                        width: parent.width
                                        text: vm.captcha
                                        placeholderText: "请输入图中验证码"
                                        selectByMouse: true
                                        color: page.textColor
                                        Material.accent: page.primary
                                        Accessible.name: "验证码"
                                        onTextEdited: vm.captcha = text
                                    }
                                    Text {
                                        visible: vm.captchaError.length > 0
                                        text: vm.captchaError
                                        font.pixelSize: 12
                                        color: ShellPalette.error
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                            }

                            Item {
                                width: parent.width
                                height: 36
                                Text { anchors.verticalCenter: parent.verticalCenter; text: "购买数量"; font.pixelSize: 14; color: page.textColor }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    RoundButton {
                                        width: 36; height: 36
                                        text: "−"
                                        enabled: vm.canDecrease
                                        Accessible.name: "减少数量"
                                        onClicked: vm.decrease()
                                    }
                                    Rectangle {
                                        width: 48; height: 32; radius: 6
                                        anchors.verticalCenter: parent.verticalCenter
                                        color: "transparent"
                                        border.width: 1
                                        border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.2) : "#BDBDBD"
                                        Text {
                                            anchors.centerIn: parent
                                            text: vm.quantity
                                            font.pixelSize: 15
                                            color: page.textColor
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: "购买数量 " + text
                                        }
                                    }
                                    RoundButton {
                                        width: 36; height: 36
                                        text: "+"
                                        Accessible.name: "增加数量"
                                        onClicked: vm.increase()
                                    }
                                }
                            }

                            Text { text: "支付方式"; font.pixelSize: 14; color: page.textColor }
                            Flow {
                                width: parent.width
                                spacing: 8
                                Repeater {
                                    model: vm.payMethods
                                    delegate: Rectangle {
                                        required property var payId
                                        required property string name
                                        required property bool selected
                                        width: methodName.implicitWidth + 28
                                        height: 34
                                        radius: 17
                                        color: selected ? page.primary : (page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F5F5F5")
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.name: name
                                        Accessible.checked: selected
                                        Accessible.onPressAction: vm.selectPayMethod(payId)
                                        Accessible.onToggleAction: vm.selectPayMethod(payId)
                                        Text { id: methodName; anchors.centerIn: parent; text: name; textFormat: Text.PlainText; font.pixelSize: 13; color: selected ? "#FFFFFF" : page.textColor }
                                        TapHandler { onTapped: vm.selectPayMethod(payId) }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: buyBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 72
            visible: vm.hasCommodity
            color: page.isDark ? "#1A1A2E" : "#FFFFFF"
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                Text { text: "合计"; font.pixelSize: 12; color: page.secondaryText }
                Text {
                    text: vm.totalText
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: page.primary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "合计 " + text
                }
            }
            GradientButton {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 140
                height: 46
                text: vm.buyText
                color: vm.canBuy ? page.primary : "#9E9E9E"
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: vm.buyText
                onClicked: vm.buy()
            }
        }
    }

    // "订单已创建"
    ShopDialog {
        title: "订单已创建"
        isDark: page.isDark
        visible: vm.orderDialogOpen
        onClosed: vm.closeDialogs()

        Row {
            width: parent.width
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40
                text: "订单号: " + vm.orderTradeNo
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.pixelSize: 14
                color: page.textColor
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RoundButton {
                width: 34; height: 34
                flat: true
                Accessible.name: "复制订单号"
                onClicked: vm.copyTradeNo()
                MaterialIcon { anchors.centerIn: parent; icon: Icons.glyph(0xE14D); size: 16; color: page.primary }
            }
        }
        Text { text: vm.orderAmountText; font.pixelSize: 14; color: page.textColor; Accessible.role: Accessible.StaticText; Accessible.name: text }
        // No browser took the payment page: said plainly, with the link to copy and open elsewhere.
        Text {
            visible: vm.paymentOpenFailed
            width: parent.width
            wrapMode: Text.Wrap
            text: vm.unopenedPaymentLink.length > 0 ? "无法打开支付页面，请复制支付链接在浏览器中打开并完成支付"
                                                     : "无法打开支付页面"
            font.pixelSize: 13
            color: ShellPalette.error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        PaymentLinkBox {
            visible: vm.paymentOpenFailed && vm.unopenedPaymentLink.length > 0
            width: parent.width
            link: vm.unopenedPaymentLink
            isDark: page.isDark
        }
        Text { width: parent.width; wrapMode: Text.Wrap; text: "请完成支付后，使用订单号查询卡密"; font.pixelSize: 13; color: page.secondaryText }

        buttons: [
            Button {
                visible: vm.paymentOpenFailed && vm.unopenedPaymentLink.length > 0
                text: "复制支付链接"
                flat: true
                Material.foreground: page.textColor
                Accessible.name: text
                onClicked: vm.copyPaymentLink()
                Accessible.onPressAction: vm.copyPaymentLink()
            },
            Button { text: "知道了"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.closeDialogs(); Accessible.onPressAction: vm.closeDialogs() }
        ]
    }

    // "购买成功"
    ShopDialog {
        title: "购买成功"
        isDark: page.isDark
        visible: vm.secretDialogOpen
        onClosed: vm.closeDialogs()

        Text { text: "您的卡密:"; font.pixelSize: 14; color: page.textColor }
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
            Button { text: "关闭"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.closeDialogs(); Accessible.onPressAction: vm.closeDialogs() }
        ]
    }
}
