import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The order records page "订单记录": one card per order in the panel's order; a card opens the
// order's detail sheet.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "订单记录"

    OrderRecordsScreenModel {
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
            title: "订单记录"
            isDark: page.isDark

            HeaderRefreshButton {
                loading: vm.isLoading
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: "刷新"
                onClicked: vm.reload()
            }
        }

        Item {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.isLoading
                running: visible
                Material.accent: ShellPalette.primary
                Accessible.name: "加载中"
            }

            Column {
                anchors.centerIn: parent
                spacing: 12
                visible: !vm.isLoading && !vm.showList
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(0xE8B0)  // receipt_long
                    size: 72
                    color: page.secondaryText
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无订单记录"
                    font.pixelSize: 15
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: vm.hasError
                    flat: true
                    text: "点击重试"
                    Material.foreground: ShellPalette.primary
                    Accessible.name: text
                    onClicked: vm.reload()
                }
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: vm.showList
                clip: true
                spacing: 0
                boundsBehavior: Flickable.DragOverBounds
                model: vm.rows
                Accessible.role: Accessible.List
                Accessible.name: "订单列表"

                property bool pulledFar: false
                onContentYChanged: if (dragging && contentY - originY < -64) pulledFar = true
                onDraggingChanged: {
                    if (!dragging && pulledFar) {
                        pulledFar = false
                        vm.reload()
                    }
                }

                delegate: GlassCard {
                    id: card
                    required property int index
                    required property string tradeNo
                    required property string statusText
                    required property color statusColor
                    required property string amountText
                    required property string dateText
                    required property bool unpaid
                    width: list.width
                    isDark: page.isDark
                    Accessible.role: Accessible.Button
                    Accessible.name: "订单 " + tradeNo + " " + statusText + " " + amountText
                    Accessible.onPressAction: vm.openOrder(index)

                    Column {
                        width: list.width - 64
                        spacing: 8
                        Item {
                            width: parent.width
                            height: badge.height
                            Text {
                                anchors.left: parent.left
                                anchors.right: badge.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: "订单号: " + card.tradeNo
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: page.secondaryText
                            }
                            Rectangle {
                                id: badge
                                anchors.right: parent.right
                                width: badgeText.implicitWidth + 16
                                height: badgeText.implicitHeight + 6
                                radius: 6
                                color: ShellPalette.withAlpha(card.statusColor, 0.15)
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: card.statusText
                                    font.pixelSize: 12
                                    color: card.statusColor
                                }
                            }
                        }
                        Item {
                            width: parent.width
                            height: amount.implicitHeight
                            Text {
                                id: amount
                                text: card.amountText
                                font.pixelSize: 22
                                font.weight: Font.Bold
                                color: page.textColor
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: card.dateText.length > 0
                                text: card.dateText
                                font.pixelSize: 12
                                color: page.secondaryText
                            }
                        }
                        Row {
                            visible: card.unpaid
                            spacing: 6
                            MaterialIcon {
                                icon: Icons.glyph(0xE8A1)  // payment
                                size: 14
                                color: ShellPalette.warning
                            }
                            Text {
                                text: "点击查看详情并支付"
                                font.pixelSize: 12
                                color: ShellPalette.warning
                            }
                        }
                    }
                    TapHandler {
                        onTapped: vm.openOrder(card.index)
                    }
                }
            }
        }
    }
}
