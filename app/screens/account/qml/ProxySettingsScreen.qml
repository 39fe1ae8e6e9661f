import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The advanced settings page "高阶功能" ("/proxy-settings"): the local port, the proxy address, the
// custom rules, and two switches of the proxy engine.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color divider: isDark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"

    isDark: ShellPalette.dark

    ProxySettingsScreenModel {
        id: vm
    }
    // Back on top after a page or sheet above it closed.
    StackView.onActivated: vm.refresh()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "高阶功能"
            isDark: page.isDark
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: card.height + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            GlassCard {
                id: card
                x: 20
                y: 20
                width: flick.width - 40
                padding: 0
                horizontalMargin: 0
                verticalMargin: 0
                isDark: page.isDark

                Column {
                    width: parent.width

                    SettingsRow {
                        width: parent.width
                        isDark: page.isDark
                        title: "代理端口"
                        subtitle: "当前端口: " + vm.mixedPort
                        icon: Icons.glyph(0xE8B8)  // settings
                        onTapped: vm.openPortDialog()
                    }
                    Rectangle { width: parent.width; height: 1; color: page.divider }
                    SettingsRow {
                        width: parent.width
                        isDark: page.isDark
                        title: "复制代理地址"
                        subtitle: vm.proxyAddress
                        icon: Icons.glyph(0xE14D)  // copy
                        iconColor: "#26A69A"
                        onTapped: vm.copyAddress()
                    }
                    Rectangle { width: parent.width; height: 1; color: page.divider }
                    SettingsRow {
                        width: parent.width
                        isDark: page.isDark
                        title: "自定义分流规则"
                        subtitle: vm.rulesSummary
                        icon: Icons.glyph(0xE41D)  // call split
                        iconColor: "#7E57C2"
                        onTapped: vm.openCustomRules()
                    }
                    Rectangle { width: parent.width; height: 1; color: page.divider }
                    SettingsRow {
                        width: parent.width
                        isDark: page.isDark
                        title: "通过代理更新订阅"
                        subtitle: "使用上次连接的节点拉取订阅更新"
                        icon: Icons.glyph(0xE863)  // autorenew
                        iconColor: "#FFA726"
                        hasSwitch: true
                        checked: vm.updateSubscriptionViaProxy
                        onToggled: value => vm.setUpdateSubscriptionViaProxy(value)
                    }
                    Rectangle { width: parent.width; height: 1; color: page.divider }
                    SettingsRow {
                        width: parent.width
                        isDark: page.isDark
                        title: "记住上次节点"
                        subtitle: "下次打开时自动选中上次使用的节点"
                        icon: Icons.glyph(0xE55F)  // place
                        iconColor: "#EC407A"
                        hasSwitch: true
                        checked: vm.rememberLastNode
                        onToggled: value => vm.setRememberLastNode(value)
                    }
                }
            }
        }
    }

    // The port dialog; a tap outside closes it.
    Popup {
        id: portDialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(page.width - 48, 340)
        modal: true
        focus: true
        padding: 24
        visible: vm.portDialogOpen
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The dimming of every layer, in light and dark alike (the style's own lightens a dark page).
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }
        onClosed: vm.closePortDialog()
        onOpened: portField.forceActiveFocus()

        // Escape closes it by its close policy; the mouse's back button through the back router.
        BackHandler {
            active: portDialog.visible
            onPressed: vm.closePortDialog()
        }
        background: Rectangle {
            radius: 20
            color: page.isDark ? "#2A2A3A" : "#FFFFFF"
        }

        Column {
            width: parent.width
            spacing: 14

            Text {
                text: "自定义代理端口"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: page.textColor
            }
            Text {
                text: "端口范围: 1024-65534"
                font.pixelSize: 13
                color: page.secondaryText
            }
            TextField {
                id: portField
                width: parent.width
                text: vm.portText
                placeholderText: "17890"
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                selectByMouse: true
                color: page.textColor
                Material.accent: ShellPalette.primary
                Accessible.name: "代理端口"
                onTextEdited: vm.portText = text
                onAccepted: vm.savePort()
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "ℹ️ 运行中修改将自动重连"
                font.pixelSize: 12
                color: "#1E88E5"
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    text: "取消"
                    flat: true
                    Accessible.name: text
                    onClicked: vm.closePortDialog()
                }
                Button {
                    text: "保存"
                    flat: true
                    enabled: !vm.isSavingPort
                    Material.foreground: ShellPalette.primary
                    Accessible.name: text
                    onClicked: vm.savePort()
                }
            }
        }
    }
}
