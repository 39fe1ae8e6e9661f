import QtQuick
import Pendrix.Ui
import Pendrix.Account

// The quick links: a row of small tiles that scrolls sideways (also by dragging with the mouse). Each
// tile shows its icon and name; a tap opens its address in the browser.
ListView {
    id: row

    property var items: []
    property bool isDark: ShellPalette.dark

    height: 70
    orientation: ListView.Horizontal
    spacing: 16
    leftMargin: 16
    rightMargin: 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: items

    QuickLinksRowModel {
        id: links
    }

    delegate: Item {
        id: tile
        required property var modelData
        width: Math.max(44, label.implicitWidth)
        height: 70

        Accessible.role: Accessible.Link
        Accessible.name: modelData.name
        Accessible.onPressAction: links.openLink(modelData.name, modelData.url)

        TapHandler {
            onTapped: links.openLink(tile.modelData.name, tile.modelData.url)
        }

        Rectangle {
            id: box
            width: 44
            height: 44
            radius: 12
            anchors.horizontalCenter: parent.horizontalCenter
            color: row.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0.5, 0.5, 0.5, 0.1)

            Image {
                id: icon
                anchors.centerIn: parent
                width: 28
                height: 28
                sourceSize: Qt.size(56, 56)
                source: tile.modelData.icon
                // A drawing that fails falls back to the default link icon, then to the glyph.
                onStatusChanged: if (status === Image.Error && source != tile.modelData.fallbackIcon)
                                     source = tile.modelData.fallbackIcon
            }
            MaterialIcon {
                anchors.centerIn: parent
                visible: icon.status !== Image.Ready
                size: 28
                icon: Icons.glyph(0xE157)  // link
                color: row.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
            }
        }
        Text {
            id: label
            anchors.top: box.bottom
            anchors.topMargin: 4
            anchors.horizontalCenter: parent.horizontalCenter
            text: tile.modelData.name
            maximumLineCount: 1
            font.pixelSize: 10
            color: row.isDark ? Qt.rgba(1, 1, 1, 0.8) : "#424242"
        }
    }
}
