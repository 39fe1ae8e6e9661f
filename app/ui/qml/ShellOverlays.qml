import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// What the shell services show over every page: the open dialogs and bottom sheets (newest on top),
// the toast and the snack bar. The root view places it over the navigator.
Item {
    id: overlays

    property bool isDark: ShellPalette.dark

    // Dialogs and bottom sheets, newest on top
    Repeater {
        model: DialogService.model

        delegate: Item {
            id: dialogLayer
            required property int dialogId
            required property string title
            required property string message
            required property var actions
            required property bool dismissible
            required property url content
            required property var properties
            required property bool bottomSheet
            anchors.fill: parent
            z: 10

            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.5)
                TapHandler {
                    onTapped: DialogService.dismiss(dialogLayer.dialogId)
                }
            }

            Rectangle {
                id: panel
                readonly property real shownY: dialogLayer.bottomSheet ? overlays.height - height
                                                                       : (overlays.height - height) / 2
                x: dialogLayer.bottomSheet ? 0 : (overlays.width - width) / 2
                // How far below its place the sheet still is while it comes up.
                property real slide: 0
                y: shownY + slide
                width: dialogLayer.bottomSheet ? overlays.width : Math.min(overlays.width - 48, 340)
                height: Math.min(body.implicitHeight + (dialogLayer.bottomSheet ? 40 : 48), overlays.height - 40)
                radius: 20
                // A dialog body may ask for a panel colour of its own ("panelColor" among its properties).
                readonly property bool ownColour: dialogLayer.properties !== undefined
                                                  && dialogLayer.properties.panelColor !== undefined
                color: ownColour ? dialogLayer.properties.panelColor
                                 : dialogLayer.bottomSheet ? (overlays.isDark ? ShellPalette.surface : "#FFFFFF")
                                                           : ShellPalette.surface
                border.width: dialogLayer.bottomSheet || ownColour ? 0 : 1
                border.color: ShellPalette.border

                // A sheet's lower corners sit on the window edge: square them off.
                Rectangle {
                    visible: dialogLayer.bottomSheet
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.radius
                    color: parent.color
                }

                NumberAnimation on slide {
                    running: dialogLayer.bottomSheet
                    from: overlays.height
                    to: 0
                    duration: 250
                    easing.type: Easing.OutCubic
                }

                // Swallows taps so that they do not reach the barrier: it takes the press for itself,
                // while the handlers of the body above it still see the tap.
                TapHandler {
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                }

                Column {
                    id: body
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: dialogLayer.bottomSheet ? 20 : 24
                    spacing: 16

                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.title
                        textFormat: Text.PlainText  // panel messages are never markup
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: ShellPalette.textPrimary
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.message
                        textFormat: Text.PlainText  // panel messages are never markup
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: ShellPalette.textSecondary
                    }
                    Loader {
                        width: parent.width
                        active: dialogLayer.content.toString().length > 0
                        Component.onCompleted: {
                            if (active) {
                                var given = Object.assign({ dialogId: dialogLayer.dialogId }, dialogLayer.properties)
                                setSource(dialogLayer.content, given)
                            }
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        visible: dialogLayer.actions.length > 0

                        Repeater {
                            model: dialogLayer.actions
                            delegate: Button {
                                id: actionButton
                                required property var modelData
                                text: modelData.label
                                flat: true
                                padding: 12
                                onClicked: DialogService.answer(dialogLayer.dialogId, modelData.id)
                                background: Rectangle {
                                    implicitHeight: 40
                                    radius: 10
                                    color: actionButton.modelData.filled ? ShellPalette.primary : "transparent"
                                    opacity: actionButton.down ? 0.8 : 1.0
                                }
                                contentItem: Text {
                                    text: actionButton.text
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    font.pixelSize: 14
                                    font.weight: actionButton.modelData.filled ? Font.DemiBold : Font.Normal
                                    color: actionButton.modelData.filled ? "#FFFFFF" : ShellPalette.textHint
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // Toast
    Rectangle {
        id: toast
        z: 20
        visible: ToastService.visible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(overlays.width - 64, toastRow.implicitWidth + 40)
        height: toastRow.implicitHeight + 24
        radius: 12
        color: Qt.rgba(0.1, 0.1, 0.12, 0.92)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: ToastService.text

        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 10

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: ToastService.kind === ToastService.Success
                icon: Icons.checkCircle
                size: 20
                color: ShellPalette.primary
            }
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: ToastService.kind === ToastService.Loading
                running: visible && ToastService.visible
                width: 22
                height: 22
                Material.accent: "#FFFFFF"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, overlays.width - 140)
                text: ToastService.text
                textFormat: Text.PlainText  // panel messages are never markup
                wrapMode: Text.Wrap
                color: "#FFFFFF"
                font.pixelSize: 14
            }
        }
    }

    // Snack bar
    Rectangle {
        z: 20
        visible: SnackBarService.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        height: snackText.implicitHeight + 28
        radius: 8
        color: "#323232"

        Text {
            id: snackText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: SnackBarService.text
            textFormat: Text.PlainText  // panel messages are never markup
            wrapMode: Text.Wrap
            color: "#FFFFFF"
            font.pixelSize: 14
        }
        TapHandler {
            onTapped: SnackBarService.dismiss()
        }
    }
}
