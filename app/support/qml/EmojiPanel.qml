import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The emoji panel of the chat page: a grid of emoji and a backspace key (a tap removes the last
// character, a long press clears the input).
Rectangle {
    id: panel

    property var emojis: []
    property bool isDark: ShellPalette.dark

    signal picked(string emoji)
    signal backspace()
    signal clearAll()

    color: isDark ? ShellPalette.surface : "#FFFFFF"
    Accessible.role: Accessible.Pane
    Accessible.name: "表情面板"

    GridView {
        id: grid
        anchors.fill: parent
        anchors.margins: 8
        anchors.bottomMargin: 56
        clip: true
        cellWidth: Math.floor(width / 8)
        cellHeight: 44
        model: panel.emojis
        delegate: Item {
            width: grid.cellWidth
            height: grid.cellHeight
            Text {
                anchors.centerIn: parent
                text: modelData
                font.family: "Noto Color Emoji"
                font.pixelSize: 24
                color: panel.isDark ? "#FFFFFF" : "#DD000000"
            }
            TapHandler { onTapped: panel.picked(modelData) }
            Accessible.role: Accessible.Button
            Accessible.name: modelData
            Accessible.onPressAction: panel.picked(modelData)
        }
    }

    Rectangle {
        id: backspaceKey
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10
        width: 56
        height: 40
        radius: 8
        color: panel.isDark ? Qt.rgba(1, 1, 1, 0.12) : "#EEEEEE"
        Text {
            anchors.centerIn: parent
            text: "⌫"
            font.pixelSize: 20
            color: panel.isDark ? "#FFFFFF" : "#DD000000"
        }
        TapHandler {
            onTapped: panel.backspace()
            onLongPressed: panel.clearAll()
        }
        Accessible.role: Accessible.Button
        Accessible.name: "删除"
        Accessible.onPressAction: panel.backspace()
    }
}
