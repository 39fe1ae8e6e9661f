import QtQuick
import QtQuick.Controls.Material

// The client's window size, style and fonts: a title, a line of text, an icon and a button.
ApplicationWindow {
    id: root
    required property string iconFamily

    width: 400
    height: 700
    visible: true
    title: "startup reference"
    Material.theme: Material.Light
    font.family: "Noto Sans SC"

    Column {
        anchors.centerIn: parent
        spacing: 12

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\ue88a"  // "home" in the icon font
            font.family: root.iconFamily
            font.pixelSize: 32
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Larkvale加速"
            font.pixelSize: 28
            font.bold: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "正在启动…"
            font.pixelSize: 15
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "登录"
        }
    }
}
