import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The sheet that lists the official sites: name above address; a tap closes the sheet with the
// site's index, and the page opens it.
Column {
    id: sheet

    property int dialogId: 0
    property var sites: []

    width: parent ? parent.width : 360
    spacing: 4

    Repeater {
        model: sheet.sites
        delegate: ItemDelegate {
            id: siteRow
            required property var modelData
            required property int index
            width: sheet.width
            height: 60
            Accessible.name: modelData.name
            Accessible.description: modelData.url
            onClicked: DialogService.answer(sheet.dialogId, index)
            Accessible.role: Accessible.Button
            Accessible.onPressAction: siteRow.clicked()
            background: Rectangle {
                radius: 12
                color: siteRow.down ? ShellPalette.withAlpha(ShellPalette.primary, 0.12) : "transparent"
            }
            contentItem: Row {
                spacing: 12
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 22
                    icon: Icons.globe
                    color: ShellPalette.primary
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: siteRow.width - 90
                    Text {
                        width: parent.width
                        text: siteRow.modelData.name
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: ShellPalette.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: siteRow.modelData.url
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: ShellPalette.textSecondary
                    }
                }
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 18
                    icon: Icons.glyph(0xE5CC)
                    color: ShellPalette.textSecondary
                }
            }
        }
    }
}
