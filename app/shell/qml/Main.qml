import QtQuick
import QtQuick.Controls.Material
import Pendrix.Shell

ApplicationWindow {
    id: root
    width: 400
    height: 700
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 700
    maximumHeight: 700
    visible: StartupState.frameReleased
    title: "Larkvale加速"

    Material.theme: Material.Dark
    Material.accent: "#4ADE80"

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1A1A2E" }
            GradientStop { position: 1.0; color: "#16213E" }
        }

        Column {
            anchors.centerIn: parent
            spacing: 12

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Larkvale加速"
                font.pixelSize: 28
                font.bold: true
                color: "#FFFFFF"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "正在启动…"
                font.pixelSize: 15
                color: "#B0B8C8"
            }
        }
    }

    // Toasts, dialogs and snack bars of the shell services, over every page.
    ShellOverlays {
        anchors.fill: parent
    }
}
