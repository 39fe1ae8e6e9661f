import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The custom rules editor, a sheet over the advanced settings page (a layer of the dialog service that
// covers the window and leaves the page visible beneath its barrier): remote rule lists by URL and the
// local rule text; a remote list opens in the rule list sheet with a search.
Item {
    id: page

    // Its layer in the dialog service.
    property int dialogId: 0

    readonly property bool isDark: ShellPalette.dark
    readonly property color accent: ShellPalette.primary
    readonly property color sheetColor: isDark ? "#1A1A2E" : "#FFFFFF"
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color mutedText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color fillColor: isDark ? Qt.rgba(1, 1, 1, 0.06) : "#F5F5F5"

    CustomRulesScreenModel {
        id: vm
        dialogId: page.dialogId
    }

    // A back press closes the rule list first, then the editor (asking first about unsaved rules).
    function back() {
        if (vm.ruleListOpen)
            vm.closeRuleList()
        else
            vm.requestClose()
    }

    // A tap outside the sheet closes it (asking first about unsaved rules); the window's buttons stay
    // reachable.
    LayerBarrier {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        onTapped: vm.requestClose()
    }

    Rectangle {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height * 0.85, content.implicitHeight + 40)
        radius: 20
        color: page.sheetColor
        // square bottom corners
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: parent.color
        }
        // Presses on the sheet stay on the sheet.
        MouseArea { anchors.fill: parent; preventStealing: true }

        Flickable {
            anchors.fill: parent
            anchors.margins: 20
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: parent.width
                spacing: 0

                Item {
                    width: parent.width
                    height: 32
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "自定义分流规则"
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: page.textColor
                    }
                    MaterialIcon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE5CD)  // close
                        size: 22
                        color: page.mutedText
                        Accessible.role: Accessible.Button
                        Accessible.name: "关闭"
                        Accessible.onPressAction: vm.requestClose()
                        TapHandler { onTapped: vm.requestClose() }
                    }
                }
                Item { width: 1; height: 20 }
                Item {
                    width: parent.width
                    height: 24
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "远程规则 URL"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: page.textColor
                    }
                    MaterialIcon {
                        visible: vm.remoteSources.length > 0 && !vm.isRefreshing
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE5D5)  // refresh
                        size: 18
                        color: page.accent
                        Accessible.role: Accessible.Button
                        Accessible.name: "刷新远程规则"
                        Accessible.onPressAction: vm.refreshRemoteRules()
                        TapHandler { onTapped: vm.refreshRemoteRules() }
                    }
                    BusyIndicator {
                        visible: vm.isRefreshing
                        running: visible
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        padding: 0
                        Material.accent: page.accent
                    }
                }
                Item { width: 1; height: 8 }
                Flow {
                    visible: vm.remoteSources.length > 0
                    width: parent.width
                    spacing: 8
                    bottomPadding: 12
                    Repeater {
                        model: vm.remoteSources
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            height: 30
                            width: chipRow.implicitWidth + 20
                            radius: 15
                            color: ShellPalette.withAlpha(page.accent, 0.12)
                            Accessible.role: Accessible.Button
                            Accessible.name: chip.modelData.label
                            Accessible.onPressAction: vm.openRuleList(chip.modelData.url)
                            TapHandler { onTapped: vm.openRuleList(chip.modelData.url) }
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 4
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.label
                                    font.pixelSize: 12
                                    color: page.textColor
                                }
                                MaterialIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    icon: Icons.glyph(0xE5CD)
                                    size: 16
                                    color: page.mutedText
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "移除 " + chip.modelData.label
                                    Accessible.onPressAction: vm.removeRemoteRuleUrl(chip.modelData.url)
                                    TapHandler { onTapped: vm.removeRemoteRuleUrl(chip.modelData.url) }
                                }
                            }
                        }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 10
                    Column {
                        width: parent.width - addButton.width - 10
                        spacing: 4
                        TextField {
                            width: parent.width
                            placeholderText: "请输入远程规则链接"
                            text: vm.urlText
                            color: page.textColor
                            selectByMouse: true
                            Material.accent: page.accent
                            Accessible.name: "远程规则链接"
                            leftPadding: 14
                            rightPadding: 14
                            onTextEdited: vm.urlText = text
                            onAccepted: vm.addRemoteRuleUrl()
                            background: Rectangle { radius: 10; color: page.fillColor }
                        }
                        Text {
                            visible: vm.urlError.length > 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: vm.urlError
                            font.pixelSize: 12
                            color: ShellPalette.error
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Rectangle {
                        id: addButton
                        width: 72
                        height: 44
                        radius: 10
                        color: page.accent
                        opacity: vm.isAddingUrl ? 0.6 : 1
                        Text {
                            visible: !vm.isAddingUrl
                            anchors.centerIn: parent
                            text: "添加"
                            color: "#FFFFFF"
                            font.pixelSize: 14
                        }
                        BusyIndicator {
                            visible: vm.isAddingUrl
                            running: visible
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            padding: 0
                            Material.accent: "#FFFFFF"
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "添加"
                        Accessible.onPressAction: if (!vm.isAddingUrl) vm.addRemoteRuleUrl()
                        TapHandler {
                            enabled: !vm.isAddingUrl
                            onTapped: vm.addRemoteRuleUrl()
                        }
                    }
                }
                Item { width: 1; height: 20 }
                Text {
                    text: "本地规则（与远程规则合并）"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: page.textColor
                }
                Item { width: 1; height: 8 }
                Rectangle {
                    width: parent.width
                    height: 180
                    radius: 12
                    color: page.fillColor
                    ScrollView {
                        anchors.fill: parent
                        TextArea {
                            padding: 14
                            text: vm.localRulesText
                            wrapMode: TextEdit.Wrap
                            font.family: "monospace"
                            font.pixelSize: 13
                            color: page.textColor
                            selectByMouse: true
                            background: null
                            Material.accent: page.accent
                            placeholderText: "# 每行一条规则，格式：类型,匹配值,策略\n# DOMAIN-SUFFIX,example.com,PROXY\n# DOMAIN-KEYWORD,google,DIRECT\n# IP-CIDR,192.168.0.0/16,REJECT"
                            Accessible.name: "本地规则"
                            onTextChanged: if (text !== vm.localRulesText) vm.localRulesText = text
                        }
                    }
                }
                Item { width: 1; height: 20 }
                Row {
                    width: parent.width
                    spacing: 12
                    Rectangle {
                        width: (parent.width - 12) / 3
                        height: 46
                        radius: 10
                        color: "transparent"
                        border.width: 1
                        border.color: "#E53935"
                        Text {
                            anchors.centerIn: parent
                            text: "清除全部"
                            color: "#E53935"
                            font.pixelSize: 14
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "清除全部"
                        Accessible.onPressAction: vm.clearLocalRules()
                        TapHandler { onTapped: vm.clearLocalRules() }
                    }
                    Rectangle {
                        width: (parent.width - 12) * 2 / 3
                        height: 46
                        radius: 10
                        color: page.accent
                        Text {
                            anchors.centerIn: parent
                            text: "保存本地规则"
                            color: "#FFFFFF"
                            font.pixelSize: 14
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "保存本地规则"
                        Accessible.onPressAction: vm.saveLocalRules()
                        TapHandler { onTapped: vm.saveLocalRules() }
                    }
                }
            }
        }
    }

    // The rule list sheet of one remote list, a layer over the editor.
    Item {
        anchors.fill: parent
        visible: vm.ruleListOpen
        readonly property bool pendrixLayer: true

        LayerBarrier {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.3)
            onTapped: vm.closeRuleList()
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height * 0.7
            radius: 16
            color: page.sheetColor
            MouseArea { anchors.fill: parent; preventStealing: true }

            Rectangle {
                width: 36
                height: 4
                radius: 2
                y: 12
                anchors.horizontalCenter: parent.horizontalCenter
                color: page.mutedText
            }
            Item {
                id: listHeader
                x: 16
                y: 28
                width: parent.width - 32
                height: 36
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Accessible.role: Accessible.Button
                    Accessible.name: "复制链接"
                    Accessible.onPressAction: vm.copyRuleListUrl()
                    TapHandler { onTapped: vm.copyRuleListUrl() }
                    Text {
                        text: "链接"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                    }
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE14D)
                        size: 14
                        color: page.mutedText
                    }
                }
                TextField {
                    anchors.centerIn: parent
                    width: 120
                    height: 36
                    leftPadding: 26
                    rightPadding: 22
                    topPadding: 0
                    bottomPadding: 0
                    verticalAlignment: TextInput.AlignVCenter
                    placeholderText: "搜索..."
                    text: vm.ruleListQuery
                    font.pixelSize: 13
                    color: page.textColor
                    Accessible.name: "搜索规则"
                    onTextEdited: vm.ruleListQuery = text
                    background: Rectangle { radius: 8; color: page.fillColor }
                    MaterialIcon {
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE8B6)  // search
                        size: 18
                        color: page.mutedText
                    }
                    MaterialIcon {
                        visible: vm.ruleListQuery.length > 0
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE5CD)
                        size: 16
                        color: page.mutedText
                        Accessible.role: Accessible.Button
                        Accessible.name: "清除搜索"
                        Accessible.onPressAction: vm.ruleListQuery = ""
                        TapHandler { onTapped: vm.ruleListQuery = "" }
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: vm.ruleListCount
                        font.pixelSize: 14
                        color: page.mutedText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE14D)
                        size: 16
                        color: page.mutedText
                        Accessible.role: Accessible.Button
                        Accessible.name: "复制全部规则"
                        Accessible.onPressAction: vm.copyAllRules()
                        TapHandler { onTapped: vm.copyAllRules() }
                    }
                }
            }
            Rectangle {
                id: listDivider
                anchors.top: listHeader.bottom
                anchors.topMargin: 12
                width: parent.width
                height: 1
                color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
            }
            Text {
                visible: vm.ruleListRows.length === 0
                anchors.top: listDivider.bottom
                anchors.margins: 24
                anchors.horizontalCenter: parent.horizontalCenter
                text: vm.ruleListEmptyText
                font.pixelSize: 14
                color: page.mutedText
            }
            ListView {
                anchors.top: listDivider.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: 8
                topMargin: 8
                clip: true
                spacing: 8
                model: vm.ruleListRows
                delegate: Text {
                    required property string modelData
                    width: ListView.view.width
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.RichText
                    text: modelData
                    font.family: "monospace"
                    font.pixelSize: 13
                    color: page.textColor
                }
            }
        }
    }
}
