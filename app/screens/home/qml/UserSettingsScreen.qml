import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Home

// The page "通知与绑定" ("/user-settings"): e-mail reminders, Telegram binding and automatic renewal.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color divider: isDark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
    readonly property color telegramBlue: "#2AABEE"

    isDark: ShellPalette.dark

    UserSettingsScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    StackView.onActivating: vm.start()

    component SectionTitle: Text {
        leftPadding: 4
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: page.secondaryText
    }

    component SwitchTile: Item {
        id: tile
        property string title
        property string subtitle
        property string icon
        property var switchState
        width: parent ? parent.width : 0
        implicitHeight: 64
        Rectangle {
            id: tileIcon
            width: 40
            height: 40
            radius: 12
            anchors.verticalCenter: parent.verticalCenter
            color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
            MaterialIcon {
                anchors.centerIn: parent
                icon: tile.icon
                size: 22
                color: ShellPalette.primary
            }
        }
        Column {
            anchors.left: tileIcon.right
            anchors.leftMargin: 12
            anchors.right: toggle.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                width: parent.width
                text: tile.title
                font.pixelSize: 15
                font.weight: Font.Medium
                color: page.textColor
            }
            Text {
                width: parent.width
                text: tile.subtitle
                elide: Text.ElideRight
                font.pixelSize: 12
                color: page.secondaryText
            }
        }
        LoadingToggleSwitch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            switchState: tile.switchState
            name: tile.title
            trackWidth: 55
            trackHeight: 30
            drawScale: 0.7
            isDark: page.isDark
        }
    }

    component StepRow: Item {
        id: step
        property string number
        property string text
        property string chip
        property bool command: false
        signal chipTapped()
        width: parent ? parent.width : 0
        implicitHeight: 36
        Rectangle {
            id: dot
            width: 22
            height: 22
            radius: 11
            anchors.verticalCenter: parent.verticalCenter
            color: ShellPalette.primary
            Text {
                anchors.centerIn: parent
                text: step.number
                color: "#FFFFFF"
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
        Text {
            anchors.left: dot.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: step.text
            font.pixelSize: 14
            color: page.textColor
        }
        Rectangle {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 28
            width: chipRow.implicitWidth + 16
            radius: 8
            color: step.command ? (page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F0F0F0")
                                : ShellPalette.withAlpha(page.telegramBlue, 0.12)
            Accessible.role: Accessible.Button
            Accessible.name: step.chip
            Accessible.onPressAction: step.chipTapped()
            TapHandler { onTapped: step.chipTapped() }
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    visible: step.command
                    anchors.verticalCenter: parent.verticalCenter
                    icon: Icons.glyph(0xE14D)
                    size: 14
                    color: page.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: step.chip
                    font.family: step.command ? "monospace" : ""
                    font.pixelSize: 13
                    color: step.command ? page.textColor : page.telegramBlue
                }
            }
        }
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
            title: "通知与绑定"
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
            contentHeight: column.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                x: 20
                y: 20
                width: flick.width - 40
                spacing: 10

                SectionTitle { text: "邮件通知" }
                GlassCard {
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        SwitchTile {
                            title: "到期提醒"
                            subtitle: "套餐即将到期时发送邮件提醒"
                            icon: Icons.glyph(0xE855)  // alarm
                            switchState: vm.expireSwitch
                        }
                        Rectangle { width: parent.width; height: 1; color: page.divider }
                        SwitchTile {
                            title: "流量提醒"
                            subtitle: "流量使用超过阈值时发送邮件提醒"
                            icon: Icons.glyph(0xE1AF)  // data usage
                            switchState: vm.trafficSwitch
                        }
                    }
                }

                SectionTitle { visible: vm.showTelegram; text: "Telegram 通知" }
                GlassCard {
                    visible: vm.showTelegram
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 12
                        Item {
                            width: parent.width
                            height: 44
                            Rectangle {
                                id: tgIcon
                                width: 40
                                height: 40
                                radius: 10
                                anchors.verticalCenter: parent.verticalCenter
                                color: page.telegramBlue
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    icon: Icons.glyph(0xE163)  // send
                                    size: 22
                                    color: "#FFFFFF"
                                }
                            }
                            Column {
                                anchors.left: tgIcon.right
                                anchors.leftMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 3
                                Text {
                                    text: vm.telegramBound ? "已绑定 Telegram" : "未绑定 Telegram"
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: page.textColor
                                }
                                Text {
                                    text: vm.telegramBound ? "可接收账户通知" : "绑定后可接收账户通知"
                                    font.pixelSize: 12
                                    color: page.secondaryText
                                }
                            }
                            Rectangle {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                height: 24
                                width: status.implicitWidth + 16
                                radius: 12
                                readonly property color tint: vm.telegramBound ? ShellPalette.primary : "#FF9800"
                                color: ShellPalette.withAlpha(tint, 0.15)
                                Text {
                                    id: status
                                    anchors.centerIn: parent
                                    text: vm.telegramBound ? "已绑定" : "未绑定"
                                    font.pixelSize: 12
                                    color: parent.tint
                                }
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: page.divider }

                        Rectangle {
                            visible: vm.telegramBound && vm.inAppUnbind
                            width: parent.width
                            height: 44
                            radius: 10
                            color: "transparent"
                            border.width: 1
                            border.color: "#E53935"
                            Text {
                                anchors.centerIn: parent
                                text: "解绑 Telegram"
                                color: "#E53935"
                                font.pixelSize: 14
                            }
                            Accessible.role: Accessible.Button
                            Accessible.name: "解绑 Telegram"
                            Accessible.onPressAction: vm.unbindTelegram()
                            TapHandler { onTapped: vm.unbindTelegram() }
                        }
                        Text {
                            visible: !(vm.telegramBound && vm.inAppUnbind) && vm.botUsername.length === 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: vm.telegramBound ? "请在 Telegram 中向 Bot 发送 /unbind 解绑" : "请联系客服获取绑定方式"
                            font.pixelSize: 13
                            color: page.secondaryText
                        }
                        Column {
                            visible: !(vm.telegramBound && vm.inAppUnbind) && vm.botUsername.length > 0
                            width: parent.width
                            spacing: 8
                            Text {
                                text: vm.telegramBound ? "解绑步骤" : "绑定步骤"
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: page.textColor
                            }
                            StepRow {
                                number: "1"
                                text: "打开 Telegram 搜索"
                                chip: "@" + vm.botUsername
                                onChipTapped: vm.openTelegramBot()
                            }
                            StepRow {
                                number: "2"
                                text: vm.telegramBound ? "向 Bot 发送" : "向 Bot 发送命令"
                                chip: vm.telegramBound ? "/unbind" : "/bind ..."
                                command: true
                                onChipTapped: vm.telegramBound ? vm.copyUnbindCommand() : vm.copyBindCommand()
                            }
                        }
                    }
                }

                SectionTitle { visible: vm.renewalOffered; text: "续费设置" }
                GlassCard {
                    visible: vm.renewalOffered
                    width: parent.width
                    horizontalMargin: 0
                    isDark: page.isDark
                    SwitchTile {
                        title: "自动续费"
                        subtitle: "套餐到期后自动扣款续费"
                        icon: Icons.glyph(0xE863)  // autorenew
                        switchState: vm.renewalSwitch
                    }
                }
            }
        }
    }
}
