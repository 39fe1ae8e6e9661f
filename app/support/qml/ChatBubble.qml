import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// One message of the chat page: its date header when the day changes, the bubble (attachments first,
// then the text) and its time below. An agent's bubble stands at the left behind the avatar, the
// user's at the right in the theme's colour.
Column {
    id: bubble

    property string content
    property bool isFromUser: true
    property string timeText
    property string dateHeader
    property var attachments: []
    property real maxBubbleWidth: 300
    property real maxImageWidth: 280
    property bool isDark: ShellPalette.dark
    property color primary: ShellPalette.primary
    property color agentColor: "#FFFFFF"
    property color textColor: "#DD000000"
    property color mutedText: "#8A000000"

    signal attachmentTapped(string fileType, string url)

    spacing: 4

    Text {
        width: parent.width
        visible: bubble.dateHeader !== ""
        text: bubble.dateHeader
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 12
        color: bubble.mutedText
        topPadding: 6
        bottomPadding: 6
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Row {
        layoutDirection: bubble.isFromUser ? Qt.RightToLeft : Qt.LeftToRight
        width: parent.width
        spacing: 6

        Rectangle {
            visible: !bubble.isFromUser
            width: 26
            height: 26
            radius: 13
            color: Qt.rgba(bubble.primary.r, bubble.primary.g, bubble.primary.b, 0.18)
            Text {
                anchors.centerIn: parent
                text: "🎧"
                font.pixelSize: 13
            }
            Accessible.ignored: true
        }

        Rectangle {
            id: box
            width: Math.min(bubble.maxBubbleWidth, Math.max(contentColumn.implicitWidth, 40) + 24)
            height: contentColumn.implicitHeight + 20
            radius: 14
            color: bubble.isFromUser ? bubble.primary : bubble.agentColor

            Column {
                id: contentColumn
                x: 12
                y: 10
                width: box.width - 24
                spacing: 6

                Repeater {
                    model: bubble.attachments
                    delegate: Loader {
                        required property var modelData
                        sourceComponent: modelData.fileType === "image" ? imageTile : fileTile
                        property var attachment: modelData
                    }
                }

                Text {
                    visible: bubble.content !== ""
                    width: Math.min(implicitWidth, bubble.maxBubbleWidth - 24)
                    text: bubble.content
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: bubble.isFromUser ? "#FFFFFF" : bubble.textColor
                    Accessible.role: Accessible.StaticText
                    Accessible.name: (bubble.isFromUser ? "我: " : "客服: ") + text
                }
            }
        }
    }

    Text {
        width: parent.width
        text: bubble.timeText
        horizontalAlignment: bubble.isFromUser ? Text.AlignRight : Text.AlignLeft
        leftPadding: bubble.isFromUser ? 0 : 32
        font.pixelSize: 10
        color: bubble.mutedText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Component {
        id: imageTile
        Item {
            width: image.status === Image.Ready ? Math.min(image.implicitWidth, bubble.maxImageWidth) : 150
            height: image.status === Image.Ready ? Math.min(image.implicitHeight, 200) : 100
            RemoteImage {
                id: image
                anchors.fill: parent
                source: parent.parent ? parent.parent.attachment.dataUrl : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: 800
                sourceSize.height: 800
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 1000 } }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: image.status === Image.Loading
                visible: running
            }
            Text {
                anchors.centerIn: parent
                visible: image.status === Image.Error
                text: "🖼 ✕"
                font.pixelSize: 20
                color: bubble.mutedText
            }
            TapHandler { onTapped: bubble.attachmentTapped("image", image.source.toString()) }
            Accessible.role: Accessible.Button
            Accessible.name: "查看图片"
            Accessible.onPressAction: bubble.attachmentTapped("image", image.source.toString())
        }
    }

    Component {
        id: fileTile
        Row {
            id: tile
            readonly property var attachment: parent ? parent.attachment : ({})
            spacing: 6
            Text { text: "📄"; font.pixelSize: 18 }
            Text {
                width: Math.min(implicitWidth, bubble.maxBubbleWidth - 80)
                text: tile.attachment.fileName || "附件"
                textFormat: Text.PlainText
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: bubble.isFromUser ? "#FFFFFF" : bubble.textColor
            }
            Text { text: "↗"; font.pixelSize: 16; color: bubble.isFromUser ? "#FFFFFF" : bubble.primary }
            TapHandler { onTapped: bubble.attachmentTapped("file", tile.attachment.dataUrl) }
            Accessible.role: Accessible.Button
            Accessible.name: "打开附件 " + (tile.attachment.fileName || "附件")
            Accessible.onPressAction: bubble.attachmentTapped("file", tile.attachment.dataUrl)
        }
    }
}
