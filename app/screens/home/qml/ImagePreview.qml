import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Home

// One image over the whole window: pinch or double tap to zoom, a single tap or the close button to
// close, and a button that saves it into the picture album.
Rectangle {
    id: preview

    property string imageUrl
    // Its layer in the dialog service.
    property int dialogId: 0

    // The zoom: scale about the top-left corner, then move.
    property real zoomScale: 1
    property real zoomX: 0
    property real zoomY: 0
    property point lastDoubleTap: Qt.point(-1, -1)

    color: "#DD000000"
    Accessible.role: Accessible.Dialog
    Accessible.name: "图片预览"

    ImagePreviewModel {
        id: vm
        imageUrl: preview.imageUrl
    }

    function close() { DialogService.answer(preview.dialogId, true) }

    function toggleZoom() {
        if (lastDoubleTap.x < 0)
            return
        const target = vm.zoomTarget(zoomScale, lastDoubleTap.x, lastDoubleTap.y)
        zoomAnimation.stop()
        toScale.to = target.scale
        toX.to = target.x
        toY.to = target.y
        zoomAnimation.start()
    }

    ParallelAnimation {
        id: zoomAnimation
        NumberAnimation { id: toScale; target: preview; property: "zoomScale"; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { id: toX; target: preview; property: "zoomX"; duration: 200; easing.type: Easing.OutCubic }
        NumberAnimation { id: toY; target: preview; property: "zoomY"; duration: 200; easing.type: Easing.OutCubic }
    }

    Item {
        id: content
        width: preview.width
        height: preview.height
        transform: [
            Scale { xScale: preview.zoomScale; yScale: preview.zoomScale },
            Translate { x: preview.zoomX; y: preview.zoomY }
        ]

        // Decoded at the screen's size: the preview can cover the whole screen, and zooms from there.
        RemoteImage {
            id: image
            anchors.fill: parent
            source: preview.imageUrl
            sourceSize: Qt.size(Screen.width, Screen.height)
            fillMode: Image.PreserveAspectFit
            cache: false
            Accessible.role: Accessible.Graphic
            Accessible.name: "图片"
        }

        ProgressBar {
            anchors.centerIn: parent
            visible: image.status === Image.Loading
            width: 48
            indeterminate: image.progress <= 0
            value: image.progress
            Material.accent: ShellPalette.primary
        }

        Column {
            anchors.centerIn: parent
            visible: image.status === Image.Error
            spacing: 8
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Icons.glyph(0xE3AD)  // broken_image
                size: 64
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            Text {
                text: "图片加载失败"
                font.pixelSize: 14
                color: Qt.rgba(1, 1, 1, 0.5)
            }
        }
    }

    // A single tap closes; a second tap within the double-tap time zooms instead. The buttons take their
    // presses for themselves (each handler grabs its press): a press on one never reaches this handler.
    TapHandler {
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: function(eventPoint) {
            if (tapCount === 2) {
                singleTap.stop()
                preview.lastDoubleTap = content.mapFromItem(preview, eventPoint.position)
                preview.toggleZoom()
            } else {
                singleTap.restart()
            }
        }
    }
    Timer {
        id: singleTap
        interval: 300
        onTriggered: preview.close()
    }
    PinchHandler {
        target: null
        property real startScale: 1
        onActiveChanged: if (active) { zoomAnimation.stop(); startScale = preview.zoomScale }
        onActiveScaleChanged: preview.zoomScale = Math.max(1, Math.min(4, startScale * activeScale))
    }
    DragHandler {
        target: null
        enabled: preview.zoomScale > 1
        property real startX: 0
        property real startY: 0
        onActiveChanged: if (active) { startX = preview.zoomX; startY = preview.zoomY }
        onTranslationChanged: {
            preview.zoomX = startX + translation.x
            preview.zoomY = startY + translation.y
        }
    }

    // Close
    Rectangle {
        id: closeButton
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: "关闭"
        Accessible.onPressAction: preview.close()
        MaterialIcon { anchors.centerIn: parent; icon: Icons.close; size: 24; color: "#FFFFFF" }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: preview.close()
        }
    }

    // Save
    Rectangle {
        id: saveButton
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 16
        width: 40
        height: 40
        radius: 20
        color: vm.isSaved ? ShellPalette.withAlpha("#4CAF50", 0.8) : Qt.rgba(0, 0, 0, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: vm.isSaved ? "已保存" : "保存图片"
        Accessible.onPressAction: vm.startSave()
        BusyIndicator {
            anchors.fill: parent
            anchors.margins: 10
            padding: 0
            visible: vm.isSaving
            running: visible
            Material.accent: "#FFFFFF"
        }
        MaterialIcon {
            anchors.centerIn: parent
            visible: !vm.isSaving
            icon: vm.isSaved ? Icons.check : Icons.glyph(0xE2C4)  // file_download
            size: 24
            color: "#FFFFFF"
        }
        // Inert while saving and once saved, yet it still takes its presses.
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: vm.startSave()
        }
    }

    // Hint
    Rectangle {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        width: hint.implicitWidth + 32
        height: hint.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.5)
        Text {
            id: hint
            anchors.centerIn: parent
            text: "双击放大 · 双指缩放"
            font.pixelSize: 12
            color: Qt.rgba(1, 1, 1, 0.8)
        }
    }
}
