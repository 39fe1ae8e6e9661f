import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The gift card page "礼品卡": the code field, the redeem button and what cards give on this panel.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "礼品卡"

    GiftCardScreenModel {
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
            title: "礼品卡"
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
                y: 12
                width: parent.width - 40
                spacing: 16

                Text {
                    text: "礼品卡"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: page.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    text: vm.subtitle
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                TextField {
                    id: codeField
                    width: parent.width
                    placeholderText: "请输入礼品卡码"
                    text: vm.code
                    onTextEdited: vm.code = text
                    leftPadding: 44
                    font.letterSpacing: 1.2
                    Material.accent: ShellPalette.primary
                    Accessible.name: "礼品卡码"
                    Accessible.description: placeholderText
                    MaterialIcon {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE8F6)  // card_giftcard
                        size: 20
                        color: ShellPalette.primary
                    }
                    onAccepted: vm.startRedeem()
                }

                GradientButton {
                    width: parent.width
                    text: "兑换礼品卡"
                    loading: vm.busy
                    isDark: page.isDark
                    Accessible.name: "兑换礼品卡"
                    onClicked: vm.startRedeem()
                }

                GlassCard {
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark
                    Column {
                        width: column.width - 32
                        spacing: 8
                        Row {
                            spacing: 8
                            MaterialIcon {
                                icon: Icons.infoOutline
                                size: 18
                                color: ShellPalette.primary
                            }
                            Text {
                                text: "礼品卡说明"
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: page.textColor
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                        }
                        Repeater {
                            model: vm.helpLines
                            delegate: Text {
                                required property string modelData
                                width: parent.width
                                text: "• " + modelData
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: page.secondaryText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData
                            }
                        }
                    }
                }
            }
        }
    }
}
