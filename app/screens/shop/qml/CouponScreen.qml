import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The coupon page "优惠券": usable and expired coupons; an open usable coupon lists the plans and
// periods it buys with the price after the discount.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "优惠券"

    CouponScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    // While the panel makes an order the window waits under the loading toast.
    OrderWaitBarrier {
        active: vm.orderWait.active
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
            title: "优惠券"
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

            GlassCard {
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalMargin: 0
                visible: vm.showEmptyCard
                isDark: page.isDark
                Column {
                    width: parent.parent.width - 64
                    spacing: 10
                    MaterialIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        icon: Icons.glyph(0xE54E)  // local_offer
                        size: 64
                        color: page.secondaryText
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "暂无可用优惠券"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "敬请期待更多优惠活动"
                        font.pixelSize: 13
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
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: vm.showList
                clip: true
                boundsBehavior: Flickable.DragOverBounds
                model: vm.rows
                Accessible.role: Accessible.List
                Accessible.name: "优惠券列表"

                property bool pulledFar: false
                onContentYChanged: if (dragging && contentY - originY < -64) pulledFar = true
                onDraggingChanged: {
                    if (!dragging && pulledFar) {
                        pulledFar = false
                        vm.reload()
                    }
                }

                delegate: Loader {
                    id: row
                    required property string kind
                    required property var title
                    required property var count
                    required property var couponId
                    required property var name
                    required property var code
                    required property var valueText
                    required property var typeBadge
                    required property var expiryText
                    required property var expired
                    required property var expiringSoon
                    required property var open
                    required property var periodChips
                    required property var plansLabel
                    required property var planBlocks
                    width: list.width
                    sourceComponent: kind === "header" ? sectionHeader : couponCard

                    Component {
                        id: sectionHeader
                        Row {
                            leftPadding: 20
                            topPadding: 12
                            bottomPadding: 4
                            spacing: 8
                            Accessible.role: Accessible.Heading
                            Accessible.name: row.title + " " + row.count
                            Text {
                                text: row.title
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: page.textColor
                            }
                            Rectangle {
                                width: countText.implicitWidth + 12
                                height: countText.implicitHeight + 4
                                radius: height / 2
                                color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                                Text {
                                    id: countText
                                    anchors.centerIn: parent
                                    text: row.count
                                    font.pixelSize: 12
                                    color: ShellPalette.primary
                                }
                            }
                        }
                    }

                    Component {
                        id: couponCard
                        GlassCard {
                            id: card
                            width: list.width
                            padding: 0
                            isDark: page.isDark
                            opacity: row.expired ? 0.6 : 1.0
                            Accessible.role: Accessible.Button
                            Accessible.name: row.name + " " + row.valueText + " " + row.expiryText
                            Accessible.onPressAction: if (!row.expired) vm.toggleCoupon(row.couponId)

                            Column {
                                width: list.width - 32
                                Item {
                                    width: parent.width
                                    height: 96
                                    TapHandler {
                                        enabled: !row.expired
                                        onTapped: vm.toggleCoupon(row.couponId)
                                    }
                                    Rectangle {
                                        id: valueBlock
                                        width: 92
                                        height: parent.height
                                        radius: 16
                                        gradient: Gradient {
                                            GradientStop {
                                                position: 0
                                                color: row.expired ? "#9E9E9E" : ShellPalette.primary
                                            }
                                            GradientStop {
                                                position: 1
                                                color: row.expired ? "#757575"
                                                                   : ShellPalette.withAlpha(ShellPalette.primary, 0.75)
                                            }
                                        }
                                        Column {
                                            anchors.centerIn: parent
                                            spacing: 4
                                            Text {
                                                anchors.horizontalCenter: parent.horizontalCenter
                                                visible: text.length > 0
                                                text: row.typeBadge
                                                font.pixelSize: 11
                                                color: "#FFFFFF"
                                            }
                                            Text {
                                                anchors.horizontalCenter: parent.horizontalCenter
                                                text: row.valueText
                                                font.pixelSize: 22
                                                font.weight: Font.Bold
                                                color: "#FFFFFF"
                                            }
                                        }
                                    }
                                    Column {
                                        anchors.left: valueBlock.right
                                        anchors.leftMargin: 14
                                        anchors.right: arrow.left
                                        anchors.rightMargin: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 6
                                        Text {
                                            width: parent.width
                                            text: row.name
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            maximumLineCount: 1
                                            font.pixelSize: 15
                                            font.weight: Font.DemiBold
                                            color: page.textColor
                                        }
                                        Row {
                                            spacing: 6
                                            Accessible.role: Accessible.Button
                                            Accessible.name: "复制优惠码 " + row.code
                                            Accessible.onPressAction: vm.copyCode(row.code)
                                            MaterialIcon {
                                                anchors.verticalCenter: parent.verticalCenter
                                                icon: Icons.glyph(0xE14D)  // content_copy
                                                size: 14
                                                color: page.secondaryText
                                            }
                                            Text {
                                                text: row.code
                                                textFormat: Text.PlainText
                                                font.family: "monospace"
                                                font.pixelSize: 13
                                                color: page.secondaryText
                                            }
                                            TapHandler {
                                                onTapped: vm.copyCode(row.code)
                                            }
                                        }
                                        Text {
                                            text: row.expiryText
                                            font.pixelSize: 12
                                            font.weight: row.expiringSoon ? Font.DemiBold : Font.Normal
                                            color: row.expired ? ShellPalette.error
                                                               : row.expiringSoon ? ShellPalette.warning : page.secondaryText
                                        }
                                    }
                                    MaterialIcon {
                                        id: arrow
                                        anchors.right: parent.right
                                        anchors.rightMargin: 12
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: !row.expired
                                        icon: Icons.glyph(row.open ? 0xE5CE : 0xE5CF)  // expand_less / expand_more
                                        size: 22
                                        color: page.secondaryText
                                    }
                                }

                                Column {
                                    visible: !!row.open
                                    width: parent.width
                                    padding: 14
                                    spacing: 10

                                    Text {
                                        visible: !!row.periodChips && row.periodChips.length > 0
                                        text: "适用周期"
                                        font.pixelSize: 13
                                        color: page.secondaryText
                                    }
                                    Flow {
                                        width: parent.width - 28
                                        spacing: 6
                                        visible: !!row.periodChips && row.periodChips.length > 0
                                        Repeater {
                                            model: row.periodChips ? row.periodChips : []
                                            delegate: Rectangle {
                                                required property string modelData
                                                width: chipText.implicitWidth + 16
                                                height: chipText.implicitHeight + 8
                                                radius: 8
                                                color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
                                                Text {
                                                    id: chipText
                                                    anchors.centerIn: parent
                                                    text: modelData
                                                    textFormat: Text.PlainText
                                                    font.pixelSize: 12
                                                    color: ShellPalette.primary
                                                }
                                            }
                                        }
                                    }
                                    Text {
                                        text: row.plansLabel ? row.plansLabel : ""
                                        font.pixelSize: 13
                                        color: page.secondaryText
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                    Repeater {
                                        model: row.planBlocks ? row.planBlocks : []
                                        delegate: Column {
                                            id: block
                                            required property var modelData
                                            width: parent.width - 28
                                            spacing: 6
                                            Text {
                                                text: block.modelData.name
                                                textFormat: Text.PlainText
                                                font.pixelSize: 14
                                                font.weight: Font.DemiBold
                                                color: page.textColor
                                            }
                                            Flow {
                                                width: parent.width
                                                spacing: 8
                                                Repeater {
                                                    model: block.modelData.periods
                                                    delegate: Rectangle {
                                                        id: periodButton
                                                        required property var modelData
                                                        width: periodColumn.implicitWidth + 20
                                                        height: periodColumn.implicitHeight + 12
                                                        radius: 10
                                                        border.width: 1
                                                        border.color: ShellPalette.withAlpha(ShellPalette.primary, 0.5)
                                                        color: ShellPalette.withAlpha(ShellPalette.primary, 0.06)
                                                        Accessible.role: Accessible.Button
                                                        Accessible.name: block.modelData.name + " " + modelData.label + " " + modelData.price
                                                        Accessible.onPressAction: vm.startUseCoupon(block.modelData.planId, modelData.key, row.code)
                                                        Column {
                                                            id: periodColumn
                                                            anchors.centerIn: parent
                                                            spacing: 2
                                                            Text {
                                                                text: periodButton.modelData.label
                                                                font.pixelSize: 12
                                                                color: page.secondaryText
                                                            }
                                                            Text {
                                                                visible: periodButton.modelData.hasSaving
                                                                text: periodButton.modelData.fullPrice
                                                                font.pixelSize: 11
                                                                font.strikeout: true
                                                                color: page.secondaryText
                                                            }
                                                            Text {
                                                                text: periodButton.modelData.price
                                                                font.pixelSize: 15
                                                                font.weight: Font.Bold
                                                                color: ShellPalette.primary
                                                            }
                                                            Rectangle {
                                                                visible: periodButton.modelData.hasSaving
                                                                width: savingText.implicitWidth + 8
                                                                height: savingText.implicitHeight + 2
                                                                radius: 4
                                                                color: ShellPalette.error
                                                                Text {
                                                                    id: savingText
                                                                    anchors.centerIn: parent
                                                                    text: periodButton.modelData.saving
                                                                    font.pixelSize: 10
                                                                    color: "#FFFFFF"
                                                                }
                                                            }
                                                        }
                                                        TapHandler {
                                                            onTapped: vm.startUseCoupon(block.modelData.planId,
                                                                                        periodButton.modelData.key, row.code)
                                                        }
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
