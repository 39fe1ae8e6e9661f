import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The invite links under one invitation code: one link card, or a pager of cards with page dots when
// there are several. `links` holds {title, link, position}; copying and sharing go to the page.
Item {
    id: root

    property var links: []
    property bool isDark: ShellPalette.dark
    // The icon of the title row (the website list uses another).
    property int titleGlyph: 0xE157  // link
    property int currentIndex: 0

    signal copyRequested(string link)
    signal shareRequested(string link)

    readonly property color primary: ShellPalette.primary
    readonly property int count: links ? links.length : 0

    width: parent ? parent.width : 360
    implicitHeight: count === 0 ? 0 : (count > 1 ? pager.height + 20 : pager.height)
    visible: count > 0

    ListView {
        id: pager
        width: parent.width
        height: 136
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        highlightMoveDuration: 250
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: root.count > 1
        model: root.links
        currentIndex: root.currentIndex
        onCurrentIndexChanged: root.currentIndex = currentIndex

        delegate: Item {
            required property var modelData
            required property int index
            width: pager.width
            height: pager.height

            Rectangle {
                anchors.fill: parent
                anchors.leftMargin: root.count > 1 ? 4 : 0
                anchors.rightMargin: root.count > 1 ? 4 : 0
                radius: 12
                color: root.isDark ? Qt.rgba(1, 1, 1, 0.05) : "#F8FAFC"
                border.width: 1
                border.color: root.isDark ? Qt.rgba(1, 1, 1, 0.10) : "#E2E8F0"

                Column {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    Row {
                        width: parent.width
                        spacing: 6
                        MaterialIcon {
                            icon: Icons.glyph(root.titleGlyph)
                            size: 16
                            color: root.primary
                        }
                        Text {
                            width: parent.width - 22 - positionText.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: root.isDark ? "#FFFFFF" : "#DD000000"
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            id: positionText
                            text: modelData.position
                            visible: text.length > 0
                            font.pixelSize: 12
                            color: "#9E9E9E"
                        }
                    }
                    Text {
                        width: parent.width
                        height: 32
                        text: modelData.link
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: root.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "邀请链接 " + text
                    }
                    Row {
                        width: parent.width
                        spacing: 8
                        Rectangle {
                            width: (parent.width - 8) / 2
                            height: 34
                            radius: 8
                            color: root.isDark ? Qt.rgba(1, 1, 1, 0.10) : "#EEEEEE"
                            Accessible.role: Accessible.Button
                            Accessible.name: "复制链接"
                            Accessible.onPressAction: root.copyRequested(modelData.link)
                            Row {
                                anchors.centerIn: parent
                                spacing: 4
                                MaterialIcon { icon: Icons.glyph(0xE14D); size: 14; color: root.isDark ? "#FFFFFF" : "#424242" }
                                Text { text: "复制链接"; font.pixelSize: 13; color: root.isDark ? "#FFFFFF" : "#424242" }
                            }
                            TapHandler { onTapped: root.copyRequested(modelData.link) }
                        }
                        Rectangle {
                            width: (parent.width - 8) / 2
                            height: 34
                            radius: 8
                            color: root.primary
                            Accessible.role: Accessible.Button
                            Accessible.name: "分享"
                            Accessible.onPressAction: root.shareRequested(modelData.link)
                            Row {
                                anchors.centerIn: parent
                                spacing: 4
                                MaterialIcon { icon: Icons.glyph(0xE80D); size: 14; color: "#FFFFFF" }
                                Text { text: "分享"; font.pixelSize: 13; color: "#FFFFFF" }
                            }
                            TapHandler { onTapped: root.shareRequested(modelData.link) }
                        }
                    }
                }
            }
        }
    }

    Row {
        anchors.top: pager.bottom
        anchors.topMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        visible: root.count > 1

        Repeater {
            model: root.count > 1 ? root.count : 0
            delegate: Rectangle {
                required property int index
                readonly property bool shown: index === root.currentIndex
                width: shown ? 16 : 6
                height: 6
                radius: 3
                color: shown ? root.primary : (root.isDark ? Qt.rgba(1, 1, 1, 0.3) : "#BDBDBD")
                Behavior on width { NumberAnimation { duration: 200 } }
                Behavior on color { ColorAnimation { duration: 200 } }
                Accessible.role: Accessible.Button
                Accessible.name: "第 " + (index + 1) + " 个链接"
                Accessible.onPressAction: pager.currentIndex = index
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: pager.currentIndex = index }
            }
        }
    }
}
