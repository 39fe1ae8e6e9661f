import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// What the shell services show over every page: the open dialogs and bottom sheets (newest on top),
// the toast and the snack bar. The root view places it over the navigator.
Item {
    id: overlays

    property bool isDark: ShellPalette.dark
    // Whether a dialog, sheet or drop-down is open over the page.
    readonly property bool layerOpen: layerFilter.layerOpen

    // Escape, the Back key and the mouse's back button of this window go to the topmost layer first, and
    // a tap on a layer reaches nothing beneath it.
    LayerEventFilter {
        id: layerFilter
    }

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
            required property var frame
            readonly property bool fullWindow: frame.fullWindow === true
            readonly property bool hasContent: content.toString().length > 0
            // The body that was loaded: in the panel, or over the whole window.
            readonly property var loadedBody: fullWindow ? coverLoader.item : bodyLoader.item
            anchors.fill: parent
            z: 10
            // Taps on this layer stay in it (LayerEventFilter).
            readonly property bool pendrixLayer: true

            // A back press: the body's own `back()` when it has one, else what a tap outside does.
            function back() {
                if (loadedBody && typeof loadedBody.back === "function")
                    loadedBody.back()
                else
                    DialogService.dismiss(dialogLayer.dialogId)
            }
            BackHandler {
                onPressed: dialogLayer.back()
            }

            // The given properties and the dialog's id for a body.
            function bodyProperties() {
                return Object.assign({ dialogId: dialogLayer.dialogId }, dialogLayer.properties)
            }

            // A body over the whole window draws its own backdrop and takes its own taps.
            Loader {
                id: coverLoader
                anchors.fill: parent
                active: dialogLayer.fullWindow && dialogLayer.hasContent
                Component.onCompleted: if (active) setSource(dialogLayer.content, dialogLayer.bodyProperties())
            }

            LayerBarrier {
                anchors.fill: parent
                visible: !dialogLayer.fullWindow
                color: dialogLayer.frame.barrierColor
                onTapped: DialogService.dismiss(dialogLayer.dialogId)
            }

            Rectangle {
                id: panel
                visible: !dialogLayer.fullWindow
                readonly property real shownY: dialogLayer.bottomSheet ? overlays.height - height
                                                                       : (overlays.height - height) / 2
                readonly property real widthShare: dialogLayer.frame.widthShare
                readonly property real maxHeight: dialogLayer.frame.maxHeightShare > 0
                                                  ? overlays.height * dialogLayer.frame.maxHeightShare
                                                  : overlays.height - 40
                readonly property real margin: dialogLayer.bottomSheet ? 20 : 24
                x: dialogLayer.bottomSheet ? 0 : (overlays.width - width) / 2
                // How far below its place the sheet still is while it comes up.
                property real slide: 0
                y: shownY + slide
                width: dialogLayer.bottomSheet ? overlays.width
                                               : Math.min(widthShare > 0 ? overlays.width * widthShare : overlays.width - 48,
                                                          dialogLayer.frame.maxWidth)
                height: Math.min(body.implicitHeight + 2 * margin, maxHeight)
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

                // Takes the presses that land on the panel itself, so that they do not reach the barrier
                // or what lies beneath; the controls of the body above it take theirs first.
                MouseArea {
                    anchors.fill: parent
                    preventStealing: true
                }

                Column {
                    id: body
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: panel.margin
                    spacing: 16

                    Text {
                        id: titleText
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.title
                        textFormat: Text.PlainText  // panel messages are never markup
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: ShellPalette.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        width: parent.width
                        visible: text.length > 0
                        text: dialogLayer.message
                        textFormat: Text.PlainText  // panel messages are never markup
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: ShellPalette.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Loader {
                        id: bodyLoader
                        width: parent.width
                        active: !dialogLayer.fullWindow && dialogLayer.hasContent
                        Component.onCompleted: if (active) setSource(dialogLayer.content, dialogLayer.bodyProperties())
                        // A body that scrolls learns the height it may take.
                        onLoaded: {
                            if (item.hasOwnProperty("availableHeight")) {
                                item.availableHeight = Qt.binding(function() {
                                    return panel.maxHeight - 2 * panel.margin
                                           - (titleText.visible ? titleText.height + body.spacing : 0)
                                })
                            }
                        }
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 8
                        visible: dialogLayer.actions.length > 0

                        Repeater {
                            model: dialogLayer.actions
                            delegate: DialogButton {
                                required property var modelData
                                text: modelData.label
                                actionStyle: modelData.style
                                onClicked: DialogService.answer(dialogLayer.dialogId, modelData.id)
                            }
                        }
                    }
                }
            }
        }
    }

    // The toast and the snack bar lie above every layer: the dialogs and sheets here and the drop-downs
    // and dialogs of the toolkit, which the window keeps in its overlay layer. They take no taps except
    // the snack bar's own.
    Item {
        id: messages
        parent: Overlay.overlay
        anchors.fill: parent
        z: 1000
        // Told to assistive technology whatever layer is open.
        readonly property bool pendrixAboveLayers: true

        // Toast. It and the snack bar are made when they first show (nothing of them is drawn before), then
        // kept.
        Loader {
            z: 20
            anchors.centerIn: parent
            active: ToastService.visible
            onLoaded: active = true
            sourceComponent: toastBox
        }
        Component {
            id: toastBox
            Rectangle {
                id: toast
                visible: ToastService.visible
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
        }

        // Snack bar
        Loader {
            z: 20
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            active: SnackBarService.visible
            onLoaded: active = true
            sourceComponent: snackBar
        }
        Component {
            id: snackBar
            Rectangle {
                visible: SnackBarService.visible
                height: snackText.implicitHeight + 28
                radius: 8
                color: SnackBarService.background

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
                MouseArea {
                    anchors.fill: parent
                    onClicked: SnackBarService.dismiss()
                }
            }
        }
    }
}
