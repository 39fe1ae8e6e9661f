import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The purchase sheet's body (shown as a bottom sheet): the plan, its traffic and description, the
// period tiles, the coupon box, the purchase note, the SSPanel payment tiles and the buy button.
Item {
    id: root

    property int dialogId: 0
    // The PurchaseSheet view-model that the shop made for this opening.
    property var sheet: null
    readonly property bool isDark: sheet ? sheet.isDark : ShellPalette.dark
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color tileColor: isDark ? Qt.rgba(1, 1, 1, 0.06) : "#F5F5F5"
    readonly property real maxHeight: (Window.height > 0 ? Window.height : 800) * 0.85 - 40

    width: parent ? parent.width : 400
    implicitHeight: Math.min(content.implicitHeight + 8, maxHeight)
    Accessible.role: Accessible.Dialog
    Accessible.name: sheet ? sheet.title : ""

    // The drag handle.
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: -12
        width: 40
        height: 4
        radius: 2
        color: root.secondaryText
        opacity: 0.4
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight + 8
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        NumberAnimation {
            id: scrollToEnd
            target: flick
            property: "contentY"
            duration: 300
            easing.type: Easing.Bezier
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
        Timer {
            id: couponFocusDelay
            interval: 300
            onTriggered: {
                if (!root.sheet)
                    return
                scrollToEnd.to = Math.max(0, flick.contentHeight - flick.height)
                scrollToEnd.restart()
            }
        }

        Column {
            id: content
            width: flick.width
            spacing: 12

            Text {
                width: parent.width
                text: root.sheet ? root.sheet.title : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.weight: Font.Bold
                color: root.textColor
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: "流量: " + (root.sheet ? root.sheet.trafficText : "")
                font.pixelSize: 14
                color: root.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PlanDescriptionView {
                width: parent.width
                visible: root.sheet && root.sheet.hasDescription
                description: root.sheet ? root.sheet.description : ({})
                isDark: root.isDark
            }

            Item {
                width: parent.width
                height: 24
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "选择周期"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: root.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.sheet ? root.sheet.selectedPeriodLabel : ""
                    font.pixelSize: 14
                    color: ShellPalette.primary
                }
            }

            Flow {
                id: periods
                width: parent.width
                spacing: 10
                readonly property int columns: Math.max(1, Math.min(3, tiles.count))
                // Whole pixels: a tile edge between two pixels loses its border on the software renderer.
                readonly property real tileWidth: Math.floor((width - (columns - 1) * 10) / columns)

                Repeater {
                    id: tiles
                    model: root.sheet ? root.sheet.periodTiles : []
                    delegate: Rectangle {
                        id: periodTile
                        required property var modelData
                        width: periods.tileWidth
                        height: 64
                        radius: 12
                        color: modelData.selected ? ShellPalette.withAlpha(ShellPalette.primary, 0.12) : root.tileColor
                        border.width: modelData.selected ? 2 : 0
                        border.color: ShellPalette.primary
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label + " " + modelData.priceText
                        Accessible.checkable: true
                        Accessible.checked: modelData.selected
                        Accessible.onPressAction: root.sheet.selectPeriod(modelData.key)
                        Accessible.onToggleAction: root.sheet.selectPeriod(modelData.key)

                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: periodTile.modelData.label
                                font.pixelSize: 14
                                color: root.textColor
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: periodTile.modelData.priceText
                                font.pixelSize: 16
                                font.weight: Font.Bold
                                color: periodTile.modelData.selected ? ShellPalette.primary : root.textColor
                            }
                        }
                        TapHandler {
                            onTapped: root.sheet.selectPeriod(periodTile.modelData.key)
                        }
                    }
                }
            }

            // Coupon
            Column {
                width: parent.width
                spacing: 8
                visible: root.sheet && root.sheet.couponEnabled

                Text {
                    text: "优惠码"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: root.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Rectangle {
                    width: parent.width
                    height: 48
                    radius: 12
                    color: root.tileColor
                    border.width: 1
                    border.color: root.sheet && root.sheet.couponApplied ? ShellPalette.primary
                                                                         : (root.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0")

                    TextField {
                        id: couponField
                        anchors.left: parent.left
                        anchors.right: couponAction.left
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 8
                        enabled: root.sheet && !root.sheet.couponApplied
                        placeholderText: "输入优惠码（如有）"
                        text: root.sheet ? root.sheet.couponInput : ""
                        background: null
                        color: root.textColor
                        Accessible.name: "优惠码"
                        onTextEdited: if (root.sheet) root.sheet.couponInput = text
                        onActiveFocusChanged: if (activeFocus) couponFocusDelay.restart()
                    }
                    Item {
                        id: couponAction
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        width: 64
                        readonly property bool applied: root.sheet && root.sheet.couponApplied
                        readonly property bool busy: root.sheet && root.sheet.isVerifyingCoupon
                        Accessible.role: Accessible.Button
                        Accessible.name: applied ? "移除" : "验证"
                        Accessible.onPressAction: couponAction.run()
                        function run() {
                            if (!root.sheet || busy)
                                return
                            if (applied)
                                root.sheet.removeCoupon()
                            else
                                root.sheet.verify()
                        }
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            padding: 0
                            visible: couponAction.busy
                            running: couponAction.busy
                            Material.accent: ShellPalette.primary
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !couponAction.busy
                            text: couponAction.applied ? "移除" : "验证"
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: couponAction.applied ? "#EF4444" : ShellPalette.primary
                        }
                        TapHandler {
                            onTapped: couponAction.run()
                        }
                    }
                }
                Text {
                    width: parent.width
                    visible: text.length > 0
                    text: root.sheet ? root.sheet.couponError : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: "#EF4444"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Row {
                    visible: root.sheet && root.sheet.couponError.length === 0 && root.sheet.couponApplied
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "已应用: " + (root.sheet ? root.sheet.couponText : "")
                    MaterialIcon {
                        icon: Icons.check
                        size: 16
                        color: ShellPalette.primary
                    }
                    Text {
                        text: "已应用: " + (root.sheet ? root.sheet.couponText : "") + "  "
                        font.pixelSize: 13
                        color: ShellPalette.primary
                    }
                    Text {
                        visible: root.sheet && root.sheet.originalPriceText.length > 0
                        text: root.sheet ? root.sheet.originalPriceText : ""
                        font.pixelSize: 13
                        font.strikeout: true
                        color: root.secondaryText
                    }
                    Text {
                        visible: root.sheet && root.sheet.discountedPriceText.length > 0
                        text: " → "
                        font.pixelSize: 13
                        color: root.secondaryText
                    }
                    Text {
                        visible: root.sheet && root.sheet.discountedPriceText.length > 0
                        text: root.sheet ? root.sheet.discountedPriceText : ""
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: ShellPalette.primary
                    }
                }
            }

            // Purchase note
            Rectangle {
                width: parent.width
                visible: root.sheet && root.sheet.balanceNote.length > 0
                height: noteText.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.23, 0.51, 0.96, 0.10)
                border.width: 1
                border.color: Qt.rgba(0.23, 0.51, 0.96, 0.3)
                MaterialIcon {
                    id: infoMark
                    x: 12
                    y: 12
                    icon: Icons.glyph(0xE88E)
                    size: 18
                    color: "#3B82F6"
                }
                Text {
                    id: noteText
                    anchors.left: infoMark.right
                    anchors.right: parent.right
                    anchors.leftMargin: 8
                    anchors.rightMargin: 12
                    y: 12
                    text: root.sheet ? root.sheet.balanceNote : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: "#3B82F6"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // SSPanel payment methods
            Text {
                visible: root.sheet && root.sheet.showPaymentMethods
                text: "支付方式"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: root.textColor
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                id: methods
                width: parent.width
                spacing: 10
                visible: root.sheet && root.sheet.showPaymentMethods
                // Whole pixels: a tile edge between two pixels loses its border on the software renderer
                // (the third tile, 微信支付, looked cut off at its right edge).
                readonly property real tileWidth: Math.floor((width - 20) / 3)

                Repeater {
                    model: root.sheet ? root.sheet.paymentTiles : []
                    delegate: Rectangle {
                        id: methodTile
                        required property var modelData
                        // A third of the row, or wider when the name needs it (the row then wraps).
                        width: Math.min(methods.width, Math.max(methods.tileWidth, Math.ceil(tileContent.implicitWidth) + 24))
                        height: 48
                        radius: 12
                        color: modelData.selected ? ShellPalette.withAlpha(ShellPalette.primary, 0.12) : "transparent"
                        border.width: modelData.selected ? 1.5 : 1
                        border.color: modelData.selected ? ShellPalette.primary : (root.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0")
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.name
                        Accessible.checkable: true
                        Accessible.checked: modelData.selected
                        Accessible.onPressAction: root.sheet.selectPaymentMethod(modelData.type)
                        Accessible.onToggleAction: root.sheet.selectPaymentMethod(modelData.type)
                        Row {
                            id: tileContent
                            anchors.centerIn: parent
                            spacing: 6
                            MaterialIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                icon: Icons.glyph(methodTile.modelData.glyph)
                                size: 18
                                color: methodTile.modelData.selected ? ShellPalette.primary : root.secondaryText
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: methodTile.modelData.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.weight: methodTile.modelData.selected ? Font.DemiBold : Font.Normal
                                color: methodTile.modelData.selected ? ShellPalette.primary : root.textColor
                            }
                        }
                        TapHandler {
                            onTapped: root.sheet.selectPaymentMethod(methodTile.modelData.type)
                        }
                    }
                }
            }

            // Buy button
            Rectangle {
                id: buyButton
                width: parent.width
                height: 52
                radius: 14
                readonly property bool active: root.sheet && root.sheet.buyEnabled
                color: ShellPalette.primary
                opacity: active ? 1.0 : 0.45
                Accessible.role: Accessible.Button
                Accessible.name: root.sheet ? root.sheet.buyLabel : ""
                Accessible.onPressAction: if (active) root.sheet.buy()

                Row {
                    anchors.centerIn: parent
                    visible: root.sheet && root.sheet.buyShowsDiscount
                    Text {
                        text: "立即购买 "
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    Text {
                        text: root.sheet ? root.sheet.originalPriceText : ""
                        font.pixelSize: 15
                        font.strikeout: true
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    Text {
                        text: " → "
                        font.pixelSize: 17
                        color: "#FFFFFF"
                    }
                    Text {
                        text: root.sheet ? root.sheet.discountedPriceText : ""
                        font.pixelSize: 17
                        font.weight: Font.Bold
                        color: "#FFFFFF"
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: !(root.sheet && root.sheet.buyShowsDiscount)
                    text: root.sheet ? root.sheet.buyLabel : ""
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: "#FFFFFF"
                }
                TapHandler {
                    enabled: buyButton.active
                    onTapped: root.sheet.buy()
                }
            }
        }
    }
}
