import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Shell

// What the shell services show over every page: the open dialogs (newest on top), the toast and the
// snack bar. The root view places it over the navigator.
Item {
    id: overlays

    property bool isDark: ShellPalette.dark

    // Dialogs
    Repeater {
        model: DialogService.dialogs

        delegate: Item {
            id: dialogLayer
            required property var modelData
            anchors.fill: parent
            z: 10

            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.5)
                TapHandler {
                    onTapped: DialogService.dismiss(dialogLayer.modelData.id)
                }
            }

            Rectangle {
                id: panel
                anchors.centerIn: parent
                width: Math.min(overlays.width - 48, 340)
                height: body.implicitHeight + 48
                radius: 20
                color: ShellPalette.surface
                border.width: 1
                border.color: ShellPalette.border

                // Swallows taps so that they do not reach the barrier.
                TapHandler {}

                Column {
                    id: body
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 24
                    spacing: 16

                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.modelData.title
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: ShellPalette.textPrimary
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.modelData.message
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: ShellPalette.textSecondary
                    }
                    Loader {
                        id: customBody
                        width: parent.width
                        active: dialogLayer.modelData.content.toString().length > 0
                        Component.onCompleted: {
                            if (active) {
                                var properties = Object.assign({ dialogId: dialogLayer.modelData.id },
                                                               dialogLayer.modelData.properties)
                                setSource(dialogLayer.modelData.content, properties)
                            }
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        visible: dialogLayer.modelData.actions.length > 0

                        Repeater {
                            model: dialogLayer.modelData.actions
                            delegate: Button {
                                id: actionButton
                                required property var modelData
                                text: modelData.label
                                flat: true
                                padding: 12
                                onClicked: DialogService.answer(dialogLayer.modelData.id, modelData.id)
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
            wrapMode: Text.Wrap
            color: "#FFFFFF"
            font.pixelSize: 14
        }
        TapHandler {
            onTapped: SnackBarService.dismiss()
        }
    }
}
