import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Support

// The ticket list "我的工单" ("/tickets"): cards of the user's tickets, pull-to-refresh, and the
// button that creates a ticket.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "我的工单"

    TicketListScreenModel {
        id: vm
    }
    Component.onCompleted: vm.start()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "我的工单"
            isDark: page.isDark

            HeaderRefreshButton {
                loading: vm.isLoading
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: "刷新"
                onClicked: vm.refresh()
            }
        }

        Item {
            id: body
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

            // Empty state: the header's refresh button serves instead of pull-to-refresh.
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 8
                visible: !vm.isLoading && vm.isEmpty
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(0xE8B0)  // receipt
                    size: 64
                    color: "#9E9E9E"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "暂无工单"
                    font.pixelSize: 16
                    color: page.textColor
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "如有问题，点击右下角按钮创建工单"
                    font.pixelSize: 13
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            ListView {
                id: list
                anchors.fill: parent
                visible: !vm.isLoading && !vm.isEmpty
                clip: true
                model: vm.tickets
                topMargin: 8
                bottomMargin: 88
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                // Pulled down far enough: load again.
                property bool pulledFar: false
                onContentYChanged: if (dragging && contentY - originY < -64) pulledFar = true
                onDraggingChanged: {
                    if (!dragging && pulledFar) {
                        pulledFar = false
                        vm.refresh()
                    }
                }

                delegate: GlassCard {
                    id: card
                    required property int ticketId
                    required property string subject
                    required property string preview
                    required property bool isClosed
                    required property string statusText
                    required property color statusColor
                    required property bool hasNewReply
                    required property string timeText

                    width: ListView.view.width
                    isDark: page.isDark
                    opacity: isClosed ? 0.6 : 1.0
                    Accessible.role: Accessible.Button
                    Accessible.name: subject + " " + statusText
                    Accessible.onPressAction: vm.openTicket(ticketId)

                    Column {
                        width: card.width - 2 * (card.padding + card.horizontalMargin)
                        spacing: 8

                        Row {
                            width: parent.width
                            spacing: 6
                            MaterialIcon {
                                id: lock
                                visible: card.isClosed
                                anchors.verticalCenter: parent.verticalCenter
                                icon: Icons.glyph(0xE897)  // lock
                                size: 16
                                color: "#9E9E9E"
                            }
                            Text {
                                width: parent.width - chip.width - (lock.visible ? lock.width + 12 : 6)
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.subject
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: card.isClosed ? "#9E9E9E" : page.textColor
                            }
                            Rectangle {
                                id: chip
                                anchors.verticalCenter: parent.verticalCenter
                                width: chipRow.implicitWidth + 16
                                height: 24
                                radius: 12
                                color: ShellPalette.withAlpha(card.statusColor, 0.15)
                                Accessible.role: Accessible.StaticText
                                Accessible.name: card.statusText
                                Row {
                                    id: chipRow
                                    anchors.centerIn: parent
                                    spacing: 3
                                    MaterialIcon {
                                        visible: card.isClosed
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: Icons.check
                                        size: 12
                                        color: card.statusColor
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: card.statusText
                                        font.pixelSize: 12
                                        color: card.statusColor
                                    }
                                }
                            }
                        }

                        Rectangle {
                            visible: card.hasNewReply
                            width: badgeRow.implicitWidth + 14
                            height: 22
                            radius: 11
                            color: ShellPalette.withAlpha("#EF4444", 0.15)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "新回复"
                            Row {
                                id: badgeRow
                                anchors.centerIn: parent
                                spacing: 5
                                Rectangle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6
                                    height: 6
                                    radius: 3
                                    color: "#EF4444"
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "新回复"
                                    font.pixelSize: 11
                                    color: "#EF4444"
                                }
                            }
                        }

                        Text {
                            visible: card.preview.length > 0
                            width: parent.width
                            text: card.preview
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            font.pixelSize: 13
                            color: page.secondaryText
                        }

                        Item {
                            width: parent.width
                            height: idText.implicitHeight
                            Text {
                                id: idText
                                text: "#" + card.ticketId
                                font.pixelSize: 12
                                color: page.secondaryText
                            }
                            Text {
                                anchors.right: parent.right
                                text: card.timeText
                                font.pixelSize: 12
                                color: page.secondaryText
                            }
                        }
                    }

                    TapHandler {
                        onTapped: vm.openTicket(card.ticketId)
                    }
                }
            }

            // The create button, usable also while a load runs.
            Rectangle {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 24
                width: 56
                height: 56
                radius: 28
                color: ShellPalette.primary
                Accessible.role: Accessible.Button
                Accessible.name: "创建工单"
                Accessible.onPressAction: vm.createTicket()
                MaterialIcon {
                    anchors.centerIn: parent
                    icon: Icons.glyph(0xE145)  // add
                    size: 26
                    color: "#FFFFFF"
                }
                TapHandler {
                    onTapped: vm.createTicket()
                }
            }
        }
    }
}
