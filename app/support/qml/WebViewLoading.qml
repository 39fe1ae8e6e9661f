import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The loading view of the web-view pages: a spinner in the theme's colour and a line of text, on the
// dark surface or on white.
Rectangle {
    id: loading

    property string text
    property bool isDark: ShellPalette.dark

    color: isDark ? ShellPalette.surface : "#FFFFFF"

    Column {
        anchors.centerIn: parent
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: loading.visible
            Material.accent: ShellPalette.primary
            Accessible.name: loading.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: loading.text
            font.pixelSize: 14
            color: loading.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#8A000000"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
