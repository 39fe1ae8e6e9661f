import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shop

// The shop tab of the main frame: the title with the entry chips, the plan-type tabs, the
// traffic-reset card and the plan cards.
Item {
    id: page

    // The main frame's view-model (switchTab), given by the frame.
    property var frame: null
    readonly property bool isDark: ShellPalette.dark
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    Accessible.role: Accessible.Pane
    Accessible.name: "商店"

    ShopScreenModel {
        id: vm
        frame: page.frame
    }
    Component.onCompleted: vm.start()
    // While the panel makes an order the window waits under the loading toast.
    OrderWaitBarrier {
        active: vm.orderWait.active
    }

    // The main frame's jumps into the shop, after the shop tab is shown.
    function jump(kind, planId) {
        if (kind === "resetTraffic")
            vm.showResetTrafficDetail()
        else if (kind === "plan")
            vm.showPlanById(planId)
    }
    function jumpToPlanDetail(plan) {
        vm.showPlanDetailOf(plan)
    }

    Item {
        id: headerRow
        x: 20
        y: 8
        width: parent.width - 40
        height: 48

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "商店"
            font.pixelSize: 26
            font.weight: Font.Bold
            color: page.textColor
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        // The entry chips of the card shop and the coupons go here, in that order.
        Row {
            id: chipRow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Rectangle {
                visible: vm.cardShopEnabled
                width: cardShopLabel.implicitWidth + 24
                height: 30
                radius: 15
                color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
                Text {
                    id: cardShopLabel
                    anchors.centerIn: parent
                    text: "账号商城"
                    font.pixelSize: 13
                    color: ShellPalette.primary
                }
                TapHandler { onTapped: NavigationService.pushNamed("/faka") }
                Accessible.role: Accessible.Button
                Accessible.name: "账号商城"
                Accessible.onPressAction: NavigationService.pushNamed("/faka")
            }
            CouponChip {}
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: vm.isLoading
        running: vm.isLoading
        Material.accent: ShellPalette.primary
        Accessible.name: "加载中"
    }

    GlassCard {
        anchors.centerIn: parent
        width: Math.min(parent.width, 420)
        visible: vm.showEmpty
        isDark: page.isDark

        Column {
            width: Math.min(page.width, 420) - 64
            spacing: 12
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Icons.glyph(0xF1CC)
                size: 56
                color: page.secondaryText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "暂无可用套餐"
                font.pixelSize: 16
                color: page.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: vm.loadFailed
                text: "点击重试"
                font.pixelSize: 14
                font.underline: true
                color: ShellPalette.primary
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: vm.retry()
                TapHandler {
                    onTapped: vm.retry()
                }
            }
        }
    }

    Column {
        id: planArea
        visible: !vm.isLoading && !vm.showEmpty
        anchors.top: headerRow.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 8

        PlanTypeTabs {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: vm.showTabs
            labels: ["周期套餐", "一次性"]
            currentIndex: vm.selectedPlanType
            onTapped: index => vm.selectPlanType(index)
        }

        ListView {
            id: list
            width: parent.width
            height: planArea.height - (vm.showTabs ? 52 : 0)
            clip: true
            spacing: 0
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            model: vm.planCards
            header: Item {
                width: list.width
                height: vm.resetCardVisible ? resetCard.height + 8 : 0
                Rectangle {
                    id: resetCard
                    visible: vm.resetCardVisible
                    x: 16
                    width: parent.width - 32
                    height: 84
                    radius: 16
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#F97316" }
                        GradientStop { position: 1; color: "#FB923C" }
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "重置流量 " + vm.resetCardLine + " " + vm.resetCardPrice
                    Accessible.onPressAction: vm.tapResetCard()
                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            text: "重置流量"
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            color: "#FFFFFF"
                        }
                        Text {
                            text: vm.resetCardLine
                            font.pixelSize: 13
                            color: Qt.rgba(1, 1, 1, 0.9)
                        }
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: resetPrice.implicitWidth + 20
                        height: 30
                        radius: 15
                        color: Qt.rgba(1, 1, 1, 0.25)
                        Text {
                            id: resetPrice
                            anchors.centerIn: parent
                            text: vm.resetCardPrice
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: "#FFFFFF"
                        }
                    }
                    TapHandler {
                        onTapped: vm.tapResetCard()
                    }
                }
            }
            footer: Item {
                width: list.width
                height: 80
            }
            delegate: GlassCard {
                id: card
                required property var modelData
                width: list.width
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name + " " + modelData.trafficText + " " + modelData.priceText
                Accessible.onPressAction: vm.tapPlan(modelData.id)

                Item {
                    width: list.width - 64
                    height: Math.max(nameColumn.implicitHeight, 36)
                    Column {
                        id: nameColumn
                        anchors.left: parent.left
                        anchors.right: priceChip.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Text {
                            text: card.modelData.trafficText
                            font.pixelSize: 13
                            color: page.secondaryText
                        }
                    }
                    Rectangle {
                        id: priceChip
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: priceLabel.implicitWidth + 24
                        height: 32
                        radius: 16
                        color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                        Text {
                            id: priceLabel
                            anchors.centerIn: parent
                            text: card.modelData.priceText
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: ShellPalette.primary
                        }
                    }
                }
                TapHandler {
                    onTapped: vm.tapPlan(card.modelData.id)
                }
            }
        }
    }
}
