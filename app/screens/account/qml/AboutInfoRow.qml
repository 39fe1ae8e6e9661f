import QtQuick
import Pendrix.Ui

// One row of the about page's version card: icon and label at the left, the value at the right.
Item {
    id: row

    property bool isDark: ShellPalette.dark
    property string glyph
    property string label
    property string value

    implicitHeight: 28

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: row.glyph
            size: 18
            color: ShellPalette.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            font.pixelSize: 14
            color: row.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
        }
    }
    Text {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: row.value
        font.pixelSize: 14
        font.weight: Font.Medium
        color: row.isDark ? "#FFFFFF" : "#DD000000"
    }
}
