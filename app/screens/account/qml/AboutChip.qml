import QtQuick
import Pendrix.Ui

// A small tinted label of the about page's version card.
Rectangle {
    id: chip

    property string text
    property color tint: ShellPalette.primary

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 10
    radius: height / 2
    color: ShellPalette.withAlpha(tint, 0.15)
    border.width: 1
    border.color: ShellPalette.withAlpha(tint, 0.4)

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 13
        font.weight: Font.Medium
        color: chip.tint
    }
}
