import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The invitation page "邀请返利" ("/invite"): statistics, commission operations, rules and codes.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color primary: ShellPalette.primary

    isDark: ShellPalette.dark
    Accessible.name: "邀请返利"

    InviteScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()

    // One statistics cell: icon, value and label.
    component StatCell: Column {
        property int glyph
        property string value
        property string label
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + value
        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: Icons.glyph(glyph); size: 20; color: page.primary }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: value
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.Bold
            color: page.textColor
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: label; font.pixelSize: 12; color: "#9E9E9E" }
    }

    // One commission tile: icon (a spinner while busy), title and a second line; dimmed when disabled.
    component ActionTile: Rectangle {
        id: tile
        property int glyph
        property string title
        property string subtitle
        property bool busy: false
        property bool active: true
        signal activated()
        height: 92
        radius: 12
        opacity: active ? 1 : 0.45
        // Out of reach while greyed, for a screen reader too.
        enabled: active
        color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.10)
        border.width: active ? 1 : 0
        border.color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.35)
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.description: subtitle
        Accessible.onPressAction: if (active) activated()
        Column {
            anchors.centerIn: parent
            spacing: 4
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 24
                height: 24
                MaterialIcon { anchors.centerIn: parent; visible: !tile.busy; icon: Icons.glyph(tile.glyph); size: 22; color: page.primary }
                BusyIndicator { anchors.fill: parent; padding: 0; visible: tile.busy; running: visible; Material.accent: page.primary }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: page.textColor }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: tile.subtitle; font.pixelSize: 11; color: page.secondaryText }
        }
        TapHandler { enabled: tile.active; onTapped: tile.activated() }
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
            title: "邀请返利"
            isDark: page.isDark

            HeaderRefreshButton {
                loading: vm.loading
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: "刷新"
                onClicked: vm.refresh()
            }
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: vm.loading
            running: visible
            Material.accent: page.primary
            Accessible.name: "加载中"
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: !vm.loading
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 48
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            // Pull-to-refresh.
            onDragEnded: if (contentY < -64) vm.refresh()

            Column {
                id: content
                width: flick.width
                spacing: 4

                // Statistics
                GlassCard {
                    width: parent.width
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 16
                        Row {
                            spacing: 12
                            Rectangle {
                                width: 44
                                height: 44
                                radius: 12
                                color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15)
                                MaterialIcon { anchors.centerIn: parent; icon: Icons.glyph(0xE8E5); size: 24; color: page.primary }
                            }
                            Column {
                                Text { text: "我的佣金比例"; font.pixelSize: 13; color: page.secondaryText }
                                Text {
                                    text: vm.rateText
                                    font.pixelSize: 28
                                    font.weight: Font.Bold
                                    color: page.primary
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: "我的佣金比例 " + text
                                }
                            }
                        }
                        Row {
                            width: parent.width
                            StatCell { width: (parent.width - 2) / 3; glyph: 0xE7FB; value: vm.firstCellValue; label: vm.firstCellLabel }
                            Rectangle { width: 1; height: 56; color: page.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0" }
                            StatCell { width: (parent.width - 2) / 3; glyph: 0xE88B; value: vm.pendingText; label: "确认中" }
                            Rectangle { width: 1; height: 56; color: page.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#E0E0E0" }
                            StatCell { width: (parent.width - 2) / 3; glyph: 0xE263; value: vm.totalText; label: "累计佣金" }
                        }
                    }
                }

                // Commission operations
                GlassCard {
                    width: parent.width
                    visible: vm.showCommissionCard
                    height: visible ? implicitHeight : 0
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 12
                        Item {
                            width: parent.width
                            height: 24
                            Row {
                                spacing: 8
                                MaterialIcon { icon: Icons.glyph(0xE850); size: 20; color: page.primary }
                                Text { text: "佣金操作"; font.pixelSize: 16; font.weight: Font.DemiBold; color: page.textColor }
                            }
                            Text {
                                anchors.right: parent.right
                                text: vm.availableText
                                font.pixelSize: 13
                                color: page.primary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        Row {
                            width: parent.width
                            spacing: 12
                            ActionTile {
                                width: (parent.width - 12) / 2
                                glyph: 0xE8D4
                                title: "划转到余额"
                                subtitle: "可用于购买套餐"
                                busy: vm.transferring
                                active: vm.transferEnabled
                                onActivated: vm.openTransferDialog()
                            }
                            ActionTile {
                                width: (parent.width - 12) / 2
                                glyph: 0xE84F
                                title: "申请提现"
                                subtitle: vm.withdrawSubtitle
                                busy: vm.withdrawing
                                active: vm.withdrawEnabled
                                onActivated: vm.openWithdrawDialog()
                            }
                        }
                    }
                }

                // Rules
                GlassCard {
                    width: parent.width
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 10
                        Row {
                            spacing: 8
                            MaterialIcon { icon: Icons.glyph(0xE88E); size: 20; color: page.primary }
                            Text { text: "返利规则"; font.pixelSize: 16; font.weight: Font.DemiBold; color: page.textColor }
                        }
                        Repeater {
                            model: vm.rules
                            delegate: Row {
                                required property var modelData
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    width: 22
                                    height: 22
                                    radius: 11
                                    color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15)
                                    Text { anchors.centerIn: parent; text: modelData.number; font.pixelSize: 12; font.weight: Font.Bold; color: page.primary }
                                }
                                Text {
                                    width: parent.width - 32
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    color: page.secondaryText
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: modelData.number + " " + text
                                }
                            }
                        }
                    }
                }

                // Codes
                Item {
                    width: parent.width
                    height: 44
                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        text: "我的邀请码"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                    }
                    Rectangle {
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "generateButton"
                        visible: !vm.isSSPanel
                        width: generateRow.implicitWidth + 20
                        height: 30
                        radius: 15
                        color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15)
                        Accessible.role: Accessible.Button
                        Accessible.name: "生成邀请码"
                        Accessible.onPressAction: vm.generate()
                        Row {
                            id: generateRow
                            anchors.centerIn: parent
                            spacing: 4
                            Item {
                                width: 14
                                height: 14
                                anchors.verticalCenter: parent.verticalCenter
                                MaterialIcon { anchors.centerIn: parent; visible: !vm.generating; icon: Icons.glyph(0xE145); size: 14; color: page.primary }
                                BusyIndicator { anchors.fill: parent; padding: 0; visible: vm.generating; running: visible; Material.accent: page.primary }
                            }
                            Text { text: "生成邀请码"; font.pixelSize: 12; color: page.primary }
                        }
                        // A double click is one press: its second tap makes no second code, even when
                        // the panel has answered the first before it.
                        TapHandler { enabled: !vm.generating; onSingleTapped: vm.generate() }
                    }
                }

                GlassCard {
                    width: parent.width
                    visible: vm.codes.count === 0
                    height: visible ? implicitHeight : 0
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 8
                        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: Icons.glyph(0xE8F6); size: 48; color: "#9E9E9E" }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "暂无邀请码"; font.pixelSize: 14; color: page.textColor }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "点击上方按钮生成邀请码"; font.pixelSize: 12; color: "#9E9E9E" }
                    }
                }

                Repeater {
                    model: vm.codes
                    delegate: GlassCard {
                        id: codeCard
                        required property string code
                        required property bool hasUsed
                        required property string usedText
                        required property var links
                        required property string linkVariant
                        // The column's width; a GlassCard's own "content" would shadow the column's id here.
                        width: flick.width
                        isDark: page.isDark
                        Column {
                            width: parent.width
                            spacing: 12
                            Item {
                                width: parent.width
                                height: codeColumn.implicitHeight
                                Column {
                                    id: codeColumn
                                    Text { text: "邀请码"; font.pixelSize: 12; color: "#9E9E9E" }
                                    Row {
                                        spacing: 8
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: codeCard.code
                                            textFormat: Text.PlainText
                                            font.pixelSize: 22
                                            font.weight: Font.Bold
                                            font.letterSpacing: 2
                                            color: page.textColor
                                            Accessible.role: Accessible.StaticText
                                            Accessible.name: "邀请码 " + text
                                        }
                                        Rectangle {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 28
                                            height: 28
                                            radius: 8
                                            color: "transparent"
                                            Accessible.role: Accessible.Button
                                            Accessible.name: "复制邀请码"
                                            Accessible.onPressAction: vm.copyCode(codeCard.code)
                                            MaterialIcon { anchors.centerIn: parent; icon: Icons.glyph(0xE14D); size: 16; color: page.primary }
                                            TapHandler { onTapped: vm.copyCode(codeCard.code) }
                                        }
                                    }
                                }
                                Rectangle {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: codeCard.hasUsed
                                    width: usedLabel.implicitWidth + 16
                                    height: 24
                                    radius: 12
                                    color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15)
                                    Text {
                                        id: usedLabel
                                        anchors.centerIn: parent
                                        text: codeCard.usedText
                                        font.pixelSize: 11
                                        color: page.primary
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: text
                                    }
                                }
                            }
                            Loader {
                                width: parent.width
                                active: codeCard.linkVariant.length > 0
                                visible: active
                                sourceComponent: codeCard.linkVariant === "list" ? websiteLinks : urlLinks
                                Component {
                                    id: urlLinks
                                    InviteLinkCard {
                                        links: codeCard.links
                                        isDark: page.isDark
                                        onCopyRequested: (link) => vm.copyLink(link)
                                        onShareRequested: (link) => vm.shareLink(link)
                                    }
                                }
                                Component {
                                    id: websiteLinks
                                    InviteLinkList {
                                        links: codeCard.links
                                        isDark: page.isDark
                                        onCopyRequested: (link) => vm.copyLink(link)
                                        onShareRequested: (link) => vm.shareLink(link)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // "佣金划转"
    ShopDialog {
        title: "佣金划转"
        isDark: page.isDark
        visible: vm.transferDialogOpen
        onClosed: vm.cancelTransfer()
        onOpened: amountField.forceActiveFocus()

        Text { width: parent.width; wrapMode: Text.Wrap; text: "将佣金划转到余额后，可用于购买套餐。"; font.pixelSize: 14; color: page.textColor }
        Text { text: vm.transferAvailableText; font.pixelSize: 14; color: page.primary }
        Text { text: "划转金额（元）"; font.pixelSize: 12; color: page.secondaryText }
        Row {
            width: parent.width
            spacing: 4
            Text { anchors.verticalCenter: parent.verticalCenter; text: "¥ "; font.pixelSize: 16; color: page.textColor }
            TextField {
                id: amountField
                width: parent.width - 24
                text: vm.transferAmount
                placeholderText: "请输入金额"
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                selectByMouse: true
                color: page.textColor
                Material.accent: page.primary
                Accessible.name: "划转金额（元）"
                onTextEdited: vm.transferAmount = text
                onAccepted: vm.confirmTransfer()
            }
        }

        buttons: [
            Button { text: "取消"; flat: true; Material.foreground: page.textColor; Accessible.name: text; onClicked: vm.cancelTransfer(); Accessible.onPressAction: vm.cancelTransfer() },
            Button { text: "确认划转"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.confirmTransfer(); Accessible.onPressAction: vm.confirmTransfer() }
        ]
    }

    // "申请提现"
    ShopDialog {
        title: "申请提现"
        isDark: page.isDark
        visible: vm.withdrawDialogOpen
        onClosed: vm.cancelWithdraw()

        Text { text: vm.withdrawAvailableText; font.pixelSize: 14; color: page.primary }
        Text { text: "提现方式"; font.pixelSize: 13; color: page.secondaryText }
        Row {
            width: parent.width
            spacing: 8
            Repeater {
                model: vm.withdrawMethods
                delegate: Rectangle {
                    required property string modelData
                    readonly property bool chosen: modelData === vm.selectedMethod
                    width: (parent.width - 8 * (vm.withdrawMethods.length - 1)) / Math.max(1, vm.withdrawMethods.length)
                    height: 34
                    radius: 8
                    color: chosen ? page.primary : (page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F5F5F5")
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: modelData
                    Accessible.checked: chosen
                    Accessible.onPressAction: vm.selectWithdrawMethod(modelData)
                    Accessible.onToggleAction: vm.selectWithdrawMethod(modelData)
                    Text {
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: chosen ? "#FFFFFF" : page.textColor
                    }
                    TapHandler { onTapped: vm.selectWithdrawMethod(modelData) }
                }
            }
        }
        Text { text: "收款账户"; font.pixelSize: 12; color: page.secondaryText }
        TextField {
            width: parent.width
            text: vm.withdrawAccount
            placeholderText: vm.withdrawAccountHint
            selectByMouse: true
            color: page.textColor
            Material.accent: page.primary
            Accessible.name: "收款账户"
            onTextEdited: vm.withdrawAccount = text
            onAccepted: vm.confirmWithdraw()
        }
        Text { width: parent.width; wrapMode: Text.Wrap; text: "提现将在 1-3 个工作日内处理。"; font.pixelSize: 12; color: page.secondaryText }

        buttons: [
            Button { text: "取消"; flat: true; Material.foreground: page.textColor; Accessible.name: text; onClicked: vm.cancelWithdraw(); Accessible.onPressAction: vm.cancelWithdraw() },
            Button { text: "申请提现"; flat: true; Material.foreground: page.primary; Accessible.name: text; onClicked: vm.confirmWithdraw(); Accessible.onPressAction: vm.confirmWithdraw() }
        ]
    }
}
