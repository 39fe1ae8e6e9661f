import QtQuick
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Home

// The main frame of a signed-in user ("/main"). For now: the header with the product name and the
// logout button.
Item {
    id: page

    readonly property bool isDark: ShellPalette.dark

    MainScreenModel {
        id: vm
    }

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        WindowsTitleBar {
            id: titleBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            isDark: page.isDark
        }

        Item {
            id: header
            anchors.top: titleBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 60

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "Larkvale加速"
                font.pixelSize: 22
                font.weight: Font.Bold
                color: page.isDark ? "#FFFFFF" : "#DD000000"
            }

            Rectangle {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 10
                color: page.isDark ? Qt.rgba(1, 1, 1, 0.10) : "#F5F5F5"
                opacity: vm.isLoggingOut ? 0.5 : 1

                MaterialIcon {
                    anchors.centerIn: parent
                    // logout
                    icon: Icons.glyph(0xE9BA)
                    size: 20
                    color: page.isDark ? "#FFFFFF" : "#DD000000"
                }
                TapHandler {
                    enabled: !vm.isLoggingOut
                    onTapped: vm.logout()
                }
            }
        }
    }
}
