import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The SSPanel Metron order records "订单记录": bought plans, recharges and payments in three tabs.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "订单记录"

    SSPanelOrderRecordsScreenModel {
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
                loading: false
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: "刷新"
                onClicked: vm.loadAll()
            }
        }

        Rectangle {
            id: tabBar
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: 44
            radius: 12
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.04)
            Accessible.role: Accessible.PageTabList
            Accessible.name: "记录类型"

            Row {
                anchors.fill: parent
                anchors.margins: 4
                Repeater {
                    model: ["套餐记录", "充值记录", "支付记录"]
                    delegate: Rectangle {
                        id: tab
                        required property int index
                        required property string modelData
                        readonly property bool selected: vm.selectedTab === index
                        width: (tabBar.width - 8) / 3
                        height: parent.height
                        radius: 10
                        color: selected ? ShellPalette.primary : "transparent"
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData
                        Accessible.selected: selected
                        Accessible.onPressAction: vm.selectedTab = index
                        Text {
                            anchors.centerIn: parent
                            text: tab.modelData
                            font.pixelSize: 14
                            font.weight: tab.selected ? Font.DemiBold : Font.Normal
                            color: tab.selected ? "#FFFFFF" : page.secondaryText
                        }
                        TapHandler {
                            onTapped: vm.selectedTab = tab.index
                        }
                    }
                }
            }
        }

        Item {
            anchors.top: tabBar.bottom
            anchors.topMargin: 8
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
                    text: vm.emptyText
                    font.pixelSize: 15
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: vm.showList
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                model: vm.rows
                Accessible.role: Accessible.List
                Accessible.name: vm.emptyText.substring(2)

                property bool pulledFar: false
                onContentYChanged: if (dragging && contentY - originY < -64) pulledFar = true
                onDraggingChanged: {
                    if (!dragging && pulledFar) {
                        pulledFar = false
                        vm.reloadSelected()
                    }
                }

                delegate: GlassCard {
                    id: card
                    required property string title
                    required property var badge
                    required property var badgeColor
                    required property var amount
                    required property var details
                    width: list.width
                    isDark: page.isDark
                    Accessible.role: Accessible.StaticText
                    Accessible.name: title + (badge ? " " + badge : "") + (amount ? " " + amount : "")

                    Column {
                        width: list.width - 64
                        spacing: 8
                        Item {
                            width: parent.width
                            height: Math.max(titleText.implicitHeight, 24)
                            Text {
                                id: titleText
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.rightMargin: 90
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: page.textColor
                            }
                            Rectangle {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !!card.badge
                                width: badgeText.implicitWidth + 16
                                height: badgeText.implicitHeight + 6
                                radius: 6
                                color: card.badgeColor ? ShellPalette.withAlpha(card.badgeColor, 0.15) : "transparent"
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: card.badge ? card.badge : ""
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: card.badgeColor ? card.badgeColor : page.secondaryText
                                }
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: !!card.amount
                                text: card.amount ? card.amount : ""
                                font.pixelSize: 16
                                font.weight: Font.Bold
                                color: ShellPalette.primary
                            }
                        }
                        Repeater {
                            model: card.details
                            delegate: Item {
                                required property var modelData
                                width: parent.width
                                height: Math.max(rowLabel.implicitHeight, rowValue.implicitHeight)
                                Text {
                                    id: rowLabel
                                    text: modelData.label
                                    font.pixelSize: 13
                                    color: page.secondaryText
                                }
                                Text {
                                    id: rowValue
                                    anchors.right: parent.right
                                    width: parent.width - rowLabel.implicitWidth - 12
                                    horizontalAlignment: Text.AlignRight
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    font.pixelSize: 13
                                    color: page.textColor
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
