import QtQuick
import Pendrix.Ui

// The header of a page: back button, title and optional actions. The title area also moves the
// window when dragged (the window has no system title bar). Without a back handler the back button
// closes the current page.
Item {
    id: header

    property string title
    // A function to run instead of closing the page.
    property var backHandler: null
    // Items placed at the right end, in order.
    default property alias actions: actionRow.data
    // Replaces the title text when set.
    property Component titleComponent: null
    property bool isDark: ShellPalette.dark

    implicitHeight: row.implicitHeight + 24
    implicitWidth: 400

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 16

        Rectangle {
            id: backButton
            width: 36
            height: 36
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            color: header.isDark ? Qt.rgba(1, 1, 1, 0.10) : "#F5F5F5"

            MaterialIcon {
                anchors.centerIn: parent
                icon: Icons.back
                size: 18
                color: header.isDark ? "#FFFFFF" : "#DD000000"
            }
            function goBack() {
                if (typeof header.backHandler === "function")
                    header.backHandler()
                else
                    NavigationService.pop()
            }
            Accessible.role: Accessible.Button
            Accessible.name: "返回"
            Accessible.onPressAction: backButton.goBack()
            TapHandler {
                onTapped: backButton.goBack()
            }
            // Reached with Tab and pressed with Enter or Space, like the page's other buttons.
            activeFocusOnTab: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    backButton.goBack()
                    event.accepted = true
                }
            }
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: parent.radius + 3
                color: "transparent"
                border.width: 2
                border.color: ShellPalette.primary
                visible: backButton.activeFocus
            }
        }

        Item {
            id: titleArea
            width: row.width - backButton.width - row.spacing
                   - (actionRow.width > 0 ? actionRow.width + row.spacing : 0)
            height: Math.max(36, titleLoader.implicitHeight)
            anchors.verticalCenter: parent.verticalCenter

            Text {
                visible: header.titleComponent === null
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                text: header.title
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: header.isDark ? "#FFFFFF" : "#DD000000"
            }
            Loader {
                id: titleLoader
                anchors.fill: parent
                sourceComponent: header.titleComponent
            }
            DragHandler {
                target: null
                onActiveChanged: if (active) WindowControls.startDragging()
            }
        }

        Row {
            id: actionRow
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
