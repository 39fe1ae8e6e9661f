import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Support

// The native chat page: header with the agent's typing line and the connection dot, the message list
// with date headers, bubbles and attachments, the input bar and the emoji panel.
WindowChrome {
    id: page

    readonly property color primary: ShellPalette.primary
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color mutedText: isDark ? Qt.rgba(1, 1, 1, 0.55) : "#8A000000"
    readonly property color agentBubble: isDark ? Qt.rgba(1, 1, 1, 0.10) : "#FFFFFF"

    isDark: ShellPalette.dark

    ChatwootChatScreenModel {
        id: vm
        onScrollToBottomRequested: scrollTimer.restart()
        onInputFocusRequested: function (focus) {
            if (focus)
                input.forceActiveFocus()
            else
                input.focus = false
        }
    }
    // The page starts its work once it is in the root navigator (never in a bare QML engine).
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    Component.onDestruction: vm.close()
    // From the first frame of a pop on, the page is no longer what the user sees: a message that
    // comes then is announced on the page beneath.
    StackView.onDeactivating: vm.setOnScreen(false)
    StackView.onActivating: vm.setOnScreen(true)

    // After the next frame: the list knows its new height by then.
    Timer {
        id: scrollTimer
        interval: 16
        onTriggered: list.scrollToEnd()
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
            isDark: page.isDark
            titleComponent: Column {
                spacing: 2
                Text {
                    text: "在线客服"
                    font.pixelSize: 18
                    font.bold: true
                    color: page.textColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: "客服正在输入..."
                    font.pixelSize: 11
                    color: page.primary
                    opacity: vm.isAgentTyping ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: vm.isAgentTyping ? text : ""
                }
            }

            Rectangle {
                width: 10
                height: 10
                radius: 5
                color: vm.hasClient && !vm.isConnecting ? page.primary : "#FF9800"
                Accessible.role: Accessible.Indicator
                Accessible.name: vm.hasClient && !vm.isConnecting ? "已连接" : "连接中"
            }
        }

        // Connecting
        Column {
            anchors.centerIn: body
            spacing: 12
            visible: vm.isConnecting
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: vm.isConnecting
                Material.accent: page.primary
                Accessible.name: "正在连接客服..."
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "正在连接客服..."
                color: page.mutedText
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // No messages yet
        Column {
            anchors.centerIn: body
            spacing: 12
            visible: !vm.isConnecting && vm.messages.count === 0
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "💬"
                font.pixelSize: 40
                Accessible.ignored: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "发送消息开始对话"
                color: page.mutedText
                font.pixelSize: 14
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: inputBar.top

            ListView {
                id: list
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                clip: true
                spacing: 10
                visible: !vm.isConnecting && vm.messages.count > 0
                model: vm.messages
                reuseItems: true
                Accessible.role: Accessible.List
                Accessible.name: "聊天消息"
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                function scrollToEnd() {
                    if (count === 0)
                        return
                    scrollAnimation.from = contentY
                    positionViewAtEnd()
                    scrollAnimation.to = contentY
                    contentY = scrollAnimation.from
                    scrollAnimation.restart()
                }
                NumberAnimation {
                    id: scrollAnimation
                    target: list
                    property: "contentY"
                    duration: 300
                    easing.type: Easing.Bezier
                    easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
                }
                onContentYChanged: if (contentY - originY <= 50 && !scrollAnimation.running && vm.messages.count > 0) vm.loadMore()

                delegate: Item {
                    id: row
                    required property string content
                    required property bool isFromUser
                    required property string timeText
                    required property string dateHeader
                    required property var attachments
                    width: list.width
                    height: bubbleItem.implicitHeight

                    ChatBubble {
                        id: bubbleItem
                        width: parent.width
                        content: row.content
                        isFromUser: row.isFromUser
                        timeText: row.timeText
                        dateHeader: row.dateHeader
                        attachments: row.attachments
                        maxBubbleWidth: page.width * 0.7
                        maxImageWidth: page.width * 0.65
                        isDark: page.isDark
                        primary: page.primary
                        agentColor: page.agentBubble
                        textColor: page.textColor
                        mutedText: page.mutedText
                        onAttachmentTapped: function (fileType, url) { vm.openAttachment(fileType, url) }
                    }
                }
            }
        }

        // Input bar
        Rectangle {
            id: inputBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: emojiPanel.visible ? emojiPanel.top : parent.bottom
            height: 60
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.05) : Qt.rgba(1, 1, 1, 0.85)

            Row {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8

                // Drawn from the icon font, so that it shows under every renderer (the software one
                // included) in light and dark alike.
                RoundButton {
                    id: emojiToggle
                    width: 40
                    height: 40
                    padding: 0
                    flat: true
                    onClicked: vm.toggleEmojiPicker()
                    Accessible.name: vm.showEmojiPicker ? "键盘" : "表情"
                    Accessible.onPressAction: vm.toggleEmojiPicker()
                    contentItem: MaterialIcon {
                        icon: vm.showEmojiPicker ? Icons.glyph(0xE312) /* keyboard */ : Icons.glyph(0xE24E) /* emoticon */
                        size: 26
                        color: page.mutedText
                    }
                    background: Rectangle {
                        radius: 20
                        color: emojiToggle.pressed ? (page.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.08)) : "transparent"
                    }
                }

                TextField {
                    id: input
                    width: parent.width - emojiToggle.width - sendButton.width - 2 * parent.spacing
                    height: 40
                    placeholderText: "输入消息..."
                    text: vm.inputText
                    readOnly: vm.showEmojiPicker
                    cursorVisible: activeFocus || vm.showEmojiPicker
                    color: page.textColor
                    onTextEdited: vm.inputText = text
                    onAccepted: vm.sendMessage()
                    onTextChanged: if (text === vm.inputText) cursorPosition = text.length
                    EnterKey.type: Qt.EnterKeySend
                    Accessible.name: "输入消息"
                    TapHandler {
                        enabled: vm.showEmojiPicker
                        onTapped: {
                            vm.closeEmojiPicker()
                            input.forceActiveFocus()
                        }
                    }
                }

                // Its own circle in the primary colour: the toolkit's button background (a shader
                // effect) draws nothing under the software renderer.
                RoundButton {
                    id: sendButton
                    width: 40
                    height: 40
                    padding: 0
                    onClicked: vm.sendMessage()
                    Accessible.name: "发送"
                    Accessible.onPressAction: vm.sendMessage()
                    contentItem: MaterialIcon {
                        icon: Icons.glyph(0xE163)  // send
                        size: 20
                        color: "#FFFFFF"
                    }
                    background: Rectangle {
                        radius: 20
                        color: sendButton.pressed ? Qt.darker(page.primary, 1.15) : page.primary
                    }
                }
            }
        }

        EmojiPanel {
            id: emojiPanel
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: vm.showEmojiPicker
            height: 250
            emojis: vm.emojis
            isDark: page.isDark
            onPicked: function (emoji) { vm.appendEmoji(emoji) }
            onBackspace: vm.deleteLastCharacter()
            onClearAll: vm.clearInput()
        }
    }
}
