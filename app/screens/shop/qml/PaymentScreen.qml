import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shop

// The order payment page ("/payment"): the order's amounts, the payment methods and the pay button.
WindowChrome {
    id: page

    // Given by whoever pushes the page: the Order to pay.
    property var order
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.role: Accessible.Pane
    Accessible.name: "订单支付"

    PaymentScreenModel {
        id: vm
    }
    Component.onCompleted: vm.start(order)
    Component.onDestruction: vm.dispose()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark
    }

    PageHeader {
        id: header
        anchors.top: parent.top
        anchors.topMargin: 28
        anchors.left: parent.left
        anchors.right: parent.right
        title: "订单支付"
        isDark: page.isDark
        backHandler: function() { vm.back() }
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        visible: vm.isLoading
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: vm.isLoading
            Material.accent: ShellPalette.primary
        }
        Text {
            text: "正在加载支付方式..."
            color: page.secondaryText
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Flickable {
        id: flick
        visible: !vm.isLoading
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: payButton.top
        anchors.bottomMargin: 12
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: flick.width
            spacing: 4

            GlassCard {
                width: parent.width
                isDark: page.isDark

                Column {
                    width: flick.width - 64
                    spacing: 10

                    Text {
                        text: "订单信息"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    PaymentInfoRow {
                        width: parent.width
                        label: "订单号"
                        value: vm.tradeNo
                        valueColor: page.textColor
                    }
                    PaymentInfoRow {
                        width: parent.width
                        visible: vm.showDeductions
                        label: "套餐价格"
                        value: vm.planPriceText
                        valueColor: page.textColor
                    }
                    PaymentInfoRow {
                        width: parent.width
                        visible: vm.showDeductions && vm.balanceDeductionText.length > 0
                        label: "余额抵扣"
                        value: vm.balanceDeductionText
                        valueColor: ShellPalette.primary
                    }
                    PaymentInfoRow {
                        width: parent.width
                        visible: vm.showDeductions && vm.surplusDeductionText.length > 0
                        label: "原订阅折抵"
                        value: vm.surplusDeductionText
                        valueColor: ShellPalette.primary
                    }
                    Rectangle {
                        width: parent.width
                        height: 1
                        visible: vm.showDeductions
                        color: page.isDark ? Qt.rgba(1, 1, 1, 0.1) : "#E0E0E0"
                    }
                    PaymentInfoRow {
                        width: parent.width
                        label: "实付金额"
                        value: vm.amountText
                        valueColor: ShellPalette.primary
                        valueSize: 22
                    }
                    Text {
                        width: parent.width
                        visible: vm.refundNote.length > 0
                        text: vm.refundNote
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: "#22C55E"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Text {
                x: 20
                topPadding: 12
                bottomPadding: 4
                text: vm.sectionTitle
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: page.textColor
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // A zero-amount order is settled from the balance.
            GlassCard {
                width: parent.width
                visible: vm.isZeroPay
                isDark: page.isDark
                Accessible.role: Accessible.StaticText
                Accessible.name: "余额支付 " + vm.balanceTileText

                Row {
                    spacing: 12
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE850)  // account_balance_wallet
                        color: ShellPalette.primary
                    }
                    Column {
                        width: flick.width - 140
                        Text {
                            text: "余额支付 " + vm.balanceTileText
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: page.textColor
                        }
                        Text {
                            text: "订单将通过余额自动扣除"
                            font.pixelSize: 12
                            color: page.secondaryText
                        }
                    }
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.check
                        color: ShellPalette.primary
                    }
                }
            }

            Repeater {
                model: vm.isZeroPay ? [] : vm.methods
                delegate: GlassCard {
                    id: methodTile
                    required property var modelData
                    width: column.width
                    isDark: page.isDark
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData.name
                    Accessible.checkable: true
                    Accessible.checked: modelData.selected
                    Accessible.onPressAction: vm.selectMethod(modelData.id)
                    Accessible.onToggleAction: vm.selectMethod(modelData.id)

                    Row {
                        spacing: 12
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: "transparent"
                            border.width: 2
                            border.color: methodTile.modelData.selected ? ShellPalette.primary : page.secondaryText
                            Rectangle {
                                anchors.centerIn: parent
                                width: 10
                                height: 10
                                radius: 5
                                visible: methodTile.modelData.selected
                                color: ShellPalette.primary
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: methodTile.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 15
                            color: page.textColor
                        }
                    }
                    TapHandler {
                        onTapped: vm.selectMethod(methodTile.modelData.id)
                    }
                }
            }
        }
    }

    GradientButton {
        id: payButton
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        visible: !vm.isLoading
        text: vm.payButtonLabel
        loading: vm.isPaying
        color: vm.payHighlighted ? ShellPalette.primary : "#9E9E9E"
        opacity: vm.payEnabled ? 1.0 : 0.6
        onClicked: if (vm.payEnabled) vm.payNow()
    }
}
