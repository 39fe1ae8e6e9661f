import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The balance recharge page "余额充值": balance, amount chips, a custom amount and the button.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "余额充值"

    RechargeScreenModel {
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
            title: "余额充值"
            isDark: page.isDark
        }

        Flickable {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: column.implicitHeight + 40
            clip: true

            Column {
                id: column
                x: 20
                y: 8
                width: page.width - 40
                spacing: 16

                GlassCard {
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "当前余额 " + vm.balanceText
                    Row {
                        spacing: 12
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            icon: Icons.glyph(0xE850)  // account_balance_wallet
                            size: 32
                            color: ShellPalette.primary
                        }
                        Column {
                            spacing: 4
                            Text {
                                text: "当前余额"
                                font.pixelSize: 13
                                color: page.secondaryText
                            }
                            Text {
                                text: vm.balanceText
                                font.pixelSize: 26
                                font.weight: Font.Bold
                                color: page.textColor
                            }
                        }
                    }
                }

                Text {
                    text: "选择充值金额"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: page.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Flow {
                    width: parent.width
                    spacing: 12
                    visible: vm.amounts.length > 0
                    Repeater {
                        model: vm.amounts
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            readonly property bool selected: vm.selectedAmount === modelData
                            width: (page.width - 64) / 3
                            height: 52
                            radius: 12
                            color: selected ? ShellPalette.withAlpha(ShellPalette.primary, 0.12)
                                            : (page.isDark ? Qt.rgba(1, 1, 1, 0.06) : "#FFFFFF")
                            border.width: selected ? 2 : 1
                            border.color: selected ? ShellPalette.primary : ShellPalette.border
                            Accessible.role: Accessible.Button
                            Accessible.name: "¥" + modelData
                            Accessible.checkable: true
                            Accessible.checked: selected
                            Accessible.onPressAction: vm.selectAmount(modelData)
                            Text {
                                anchors.centerIn: parent
                                text: "¥" + chip.modelData
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                color: chip.selected ? ShellPalette.primary : page.textColor
                            }
                            TapHandler {
                                onTapped: {
                                    customField.focus = false
                                    vm.selectAmount(chip.modelData)
                                }
                            }
                        }
                    }
                }

                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "自定义金额"
                        font.pixelSize: 14
                        color: page.secondaryText
                    }
                    TextField {
                        id: customField
                        width: parent.width
                        placeholderText: "请输入充值金额"
                        text: vm.customText
                        leftPadding: 32
                        maximumLength: 6
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                        Material.accent: ShellPalette.primary
                        Accessible.name: "自定义金额"
                        Accessible.description: placeholderText
                        onActiveFocusChanged: if (activeFocus) vm.focusCustom()
                        onTextEdited: vm.customText = text
                        Text {
                            anchors.left: parent.left
                            anchors.leftMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: "¥ "
                            font.pixelSize: 16
                            color: page.textColor
                        }
                    }
                }

                GradientButton {
                    width: parent.width
                    text: vm.buttonText
                    loading: vm.processing
                    color: vm.amountValid ? ShellPalette.primary : "#9E9E9E"
                    isDark: page.isDark
                    Accessible.name: vm.buttonText
                    onClicked: vm.startRecharge()
                }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "充值金额将在支付成功后到账"
                    font.pixelSize: 12
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
