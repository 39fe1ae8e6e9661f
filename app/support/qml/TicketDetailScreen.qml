import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Support

// The ticket detail "工单详情" ("/ticket-detail", property ticketId): the conversation, the reply bar
// and the header's "关闭" button.
WindowChrome {
    id: page

    property alias ticketId: vm.ticketId

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color cardColor: isDark ? Qt.rgba(1, 1, 1, 0.10) : "#FFFFFF"
    readonly property color closeColor: vm.closeColor

    isDark: ShellPalette.dark
    Accessible.name: "工单详情"

    TicketDetailScreenModel {
        id: vm
        onScrollToEndRequested: Qt.callLater(function() {
            if (messageList.visible && messageList.count > 0)
                scrollAnimation.start()
        })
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
            isDark: page.isDark
            titleComponent: Column {
                spacing: 2
                Text {
                    width: parent.width
                    text: vm.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: page.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    visible: vm.hasTicket
                    text: vm.subtitle
                    font.pixelSize: 12
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Rectangle {
                visible: vm.canClose
                width: closeText.implicitWidth + 20
                height: 30
                radius: 8
                color: ShellPalette.withAlpha(page.closeColor, 0.15)
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: vm.startClose()
                Text {
                    id: closeText
                    anchors.centerIn: parent
                    text: "关闭"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: page.closeColor
                }
                TapHandler {
                    onTapped: vm.startClose()
                }
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: replyArea.top

            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.isLoading
                running: visible
                Material.accent: ShellPalette.primary
                Accessible.name: "加载中"
            }

            Text {
                anchors.centerIn: parent
                visible: !vm.isLoading && vm.messages.count === 0
                text: "暂无消息"
                font.pixelSize: 14
                color: page.secondaryText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            ListView {
                id: messageList
                anchors.fill: parent
                visible: !vm.isLoading && vm.messages.count > 0
                clip: true
                model: vm.messages
                spacing: 14
                topMargin: 12
                bottomMargin: 12
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                NumberAnimation {
                    id: scrollAnimation
                    target: messageList
                    property: "contentY"
                    duration: 300
                    easing.type: Easing.OutCubic
                    to: Math.max(messageList.originY,
                                 messageList.originY + messageList.contentHeight + messageList.bottomMargin
                                 - messageList.height)
                }

                delegate: Item {
                    id: row
                    required property string text
                    required property bool mine
                    required property string timeText

                    width: ListView.view.width
                    height: Math.max(avatar.height, bubbleColumn.implicitHeight)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: (mine ? "我: " : "客服: ") + text

                    Rectangle {
                        id: avatar
                        width: 36
                        height: 36
                        radius: 18
                        x: row.mine ? row.width - width - 16 : 16
                        color: row.mine ? "#9E9E9E" : ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                        MaterialIcon {
                            anchors.centerIn: parent
                            icon: row.mine ? Icons.glyph(0xE7FD) : Icons.glyph(0xF0E2)  // person, support_agent
                            size: 20
                            color: row.mine ? "#FFFFFF" : ShellPalette.primary
                        }
                    }

                    Column {
                        id: bubbleColumn
                        readonly property real maxWidth: row.width - 2 * (16 + avatar.width + 8) - 24
                        x: row.mine ? avatar.x - 8 - width : avatar.x + avatar.width + 8
                        width: Math.min(maxWidth, messageText.implicitWidth + 28)
                        spacing: 4

                        Rectangle {
                            width: parent.width
                            height: messageText.implicitHeight + 20
                            radius: 14
                            color: row.mine ? ShellPalette.primary : page.cardColor
                            Text {
                                id: messageText
                                x: 14
                                y: 10
                                width: Math.min(implicitWidth, bubbleColumn.maxWidth - 28)
                                text: row.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: row.mine ? "#FFFFFF" : page.textColor
                            }
                        }
                        Text {
                            anchors.right: row.mine ? parent.right : undefined
                            text: row.timeText
                            font.pixelSize: 11
                            color: page.secondaryText
                        }
                    }
                }
            }
        }

        // The reply bar, or the closed banner.
        Rectangle {
            id: replyArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: !vm.isLoading
            height: visible ? (vm.isClosed ? 56 : Math.max(64, replyField.height + 20)) : 0
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.9)

            Row {
                anchors.centerIn: parent
                visible: vm.isClosed
                spacing: 6
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: Icons.glyph(0xE897)  // lock
                    size: 16
                    color: page.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "此工单已关闭，无法回复"
                    font.pixelSize: 13
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            TextArea {
                id: replyField
                visible: !vm.isClosed
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.right: sendButton.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                // One to three lines.
                height: Math.min(Math.max(implicitHeight, 44), 3 * 20 + topPadding + bottomPadding)
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                placeholderText: "输入回复内容..."
                Accessible.name: "回复内容"
                text: vm.replyText
                onTextChanged: if (text !== vm.replyText) vm.replyText = text
                color: page.textColor
                placeholderTextColor: page.secondaryText
                font.pixelSize: 14
                leftPadding: 14
                rightPadding: 14
                topPadding: 10
                bottomPadding: 10
                background: Rectangle {
                    radius: 20
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F3F4F6"
                }
            }

            Rectangle {
                id: sendButton
                visible: !vm.isClosed
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                color: ShellPalette.primary
                Accessible.role: Accessible.Button
                Accessible.name: "发送"
                Accessible.onPressAction: vm.startReply()
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: !vm.isSending
                    icon: Icons.glyph(0xE163)  // send
                    size: 20
                    color: "#FFFFFF"
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: vm.isSending
                    running: visible
                    width: 22
                    height: 22
                    padding: 0
                    Material.accent: "#FFFFFF"
                }
                TapHandler {
                    onTapped: vm.startReply()
                }
            }
        }
    }
}
