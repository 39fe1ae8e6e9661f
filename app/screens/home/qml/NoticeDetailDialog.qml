import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Home

// The body of the notice dialog: title with the position, date, header image, the content blocks,
// the tag chips and the button that moves to the next notice or closes.
Column {
    id: body

    property int dialogId: -1
    property var model: null
    readonly property bool isDark: ShellPalette.dark

    width: parent ? parent.width : 300
    spacing: 12

    // The height the dialog frame leaves for this body (0 while unknown).
    property real availableHeight: 0

    // The preview opens above this dialog, which stays open under it.
    function openImage(url) {
        if (body.model)
            body.model.openImage(url)
    }

    // The header and the divider under it, one piece: the header is rounded at the top only, and its
    // lower edge is the divider.
    Column {
        id: headerBlock
        width: parent.width
        spacing: 0

        Item {
            id: headerBox
            width: parent.width
            height: header.implicitHeight + 16
            clip: true
            Rectangle {
                width: parent.width
                height: parent.height + radius
                radius: 12
                color: ShellPalette.withAlpha(ShellPalette.primary, body.isDark ? 0.10 : 0.05)
            }
            Column {
                id: header
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 4
                Text {
                    width: parent.width
                    text: body.model ? body.model.title : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: ShellPalette.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: body.model ? body.model.dateText : ""
                    font.pixelSize: 12
                    color: ShellPalette.textSecondary
                }
            }
        }

        Rectangle { width: parent.width; height: 1; color: ShellPalette.border }
    }

    Flickable {
        id: flick
        width: parent.width
        // What the frame leaves once the header with its divider, the button and the gaps are placed.
        readonly property real room: body.availableHeight > 0
                                     ? body.availableHeight - headerBlock.height - 48 - 2 * body.spacing : 360
        height: Math.max(0, Math.min(contentColumn.implicitHeight, room))
        contentHeight: contentColumn.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: contentColumn
            width: flick.width
            spacing: 10

            RemoteImage {
                visible: body.model !== null && body.model.imageUrl.length > 0 && status !== Image.Error
                width: parent.width
                height: visible ? 160 : 0
                source: body.model ? body.model.imageUrl : ""
                fillMode: Image.PreserveAspectCrop
                cache: false
                Accessible.role: Accessible.Graphic
                Accessible.name: "公告图片"
                TapHandler { onTapped: body.openImage(body.model.imageUrl) }
            }

            Repeater {
                model: body.model ? body.model.blocks : []
                delegate: Loader {
                    required property var modelData
                    width: contentColumn.width
                    sourceComponent: modelData.kind === "image" ? imageBlock : textBlock
                    property var block: modelData
                }
            }

            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: body.model ? body.model.chips : []
                    delegate: Rectangle {
                        required property var modelData
                        width: chipRow.implicitWidth + 16
                        height: 26
                        radius: 13
                        color: ShellPalette.withAlpha(modelData.color, body.isDark ? 0.2 : 0.1)
                        border.width: 1
                        border.color: ShellPalette.withAlpha(modelData.color, 0.3)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.text
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            MaterialIcon { icon: Icons.glyph(modelData.icon); size: 14; color: modelData.color }
                            Text { text: modelData.text; textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.Medium; color: modelData.color }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: textBlock
        Rectangle {
            readonly property var b: parent ? parent.block : ({})
            width: parent ? parent.width : 0
            height: blockText.implicitHeight + (b.code ? 16 : 0)
            radius: 8
            color: b.code ? (body.isDark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.05)) : "transparent"
            Rectangle {
                visible: b.quote === true
                width: 3
                height: parent.height
                color: ShellPalette.withAlpha(ShellPalette.primary, 0.5)
            }
            TextEdit {
                id: blockText
                x: b.quote ? 12 : (b.code ? 8 : 0)
                y: b.code ? 8 : 0
                width: parent.width - x * 2
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: b.plain === true ? TextEdit.PlainText : TextEdit.RichText
                text: b.plain === true ? b.text : b.html
                font.pixelSize: b.heading === 1 ? 20 : b.heading === 2 ? 18 : b.heading === 3 ? 16 : 15
                color: ShellPalette.textPrimary
                onLinkActivated: function(link) { body.model.openLink(link) }
                Accessible.role: Accessible.StaticText
                Accessible.name: getText(0, length)
            }
        }
    }

    Component {
        id: imageBlock
        Item {
            readonly property var b: parent ? parent.block : ({})
            width: parent ? parent.width : 0
            height: img.status === Image.Error ? 48 : (b.height > 0 ? Math.min(b.height, 300) : 180)
            RemoteImage {
                id: img
                anchors.fill: parent
                source: b.url
                fillMode: Image.PreserveAspectCrop
                cache: false
                Accessible.role: Accessible.Graphic
                Accessible.name: "图片"
                TapHandler { onTapped: body.openImage(b.url) }
            }
            Row {
                visible: img.status === Image.Error
                anchors.centerIn: parent
                spacing: 6
                MaterialIcon { icon: Icons.glyph(0xE3AD); size: 20; color: ShellPalette.textSecondary }
                Text { text: "图片加载失败"; font.pixelSize: 13; color: ShellPalette.textSecondary }
            }
        }
    }

    Rectangle {
        width: parent.width
        height: 48
        radius: 12
        color: ShellPalette.primary
        Accessible.role: Accessible.Button
        Accessible.name: buttonText.text
        Accessible.onPressAction: press()
        function press() {
            if (body.model && !body.model.next())
                DialogService.answer(body.dialogId, true)
        }
        Text {
            id: buttonText
            anchors.centerIn: parent
            text: body.model ? body.model.buttonText : "我知道了"
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#FFFFFF"
        }
        TapHandler { onTapped: parent.press() }
    }
}
