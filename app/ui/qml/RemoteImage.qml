import QtQuick
import Pendrix.Ui

// A picture from the web, used as an Image is (source, fillMode, status, progress), decoded at most at
// the size it is drawn: the largest size it has had, or the sourceSize given (Qt multiplies either by
// the screen's pixel ratio). It loads again only when it grows: a picture that collapses when it
// fails does not load again for that. All of them share one memory budget; a picture that finds it
// spent shows its placeholder (status Loading) until enough comes back. A data: address (the module's
// own pictures) is shown as an Image shows it. Nothing loads while it has no size and no sourceSize.
Item {
    id: root

    property url source
    property int fillMode: Image.Stretch
    // What the picture is decoded for, in logical pixels.
    property size sourceSize: _drawn
    property bool cache: true
    // Always loaded beside the GUI thread; here so that it reads as an Image.
    property bool asynchronous: true
    property alias smooth: image.smooth
    property alias horizontalAlignment: image.horizontalAlignment
    property alias verticalAlignment: image.verticalAlignment
    readonly property alias status: image.status
    readonly property alias progress: image.progress
    readonly property alias paintedWidth: image.paintedWidth
    readonly property alias paintedHeight: image.paintedHeight

    readonly property bool _sized: sourceSize.width > 0 || sourceSize.height > 0
    property size _drawn: Qt.size(0, 0)

    function _grow() {
        const w = Math.max(Math.ceil(width), _drawn.width)
        const h = Math.max(Math.ceil(height), _drawn.height)
        if (w !== _drawn.width || h !== _drawn.height)
            _drawn = Qt.size(w, h)
    }
    onWidthChanged: _grow()
    onHeightChanged: _grow()
    Component.onCompleted: _grow()

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        fillMode: root.fillMode
        cache: root.cache
        asynchronous: true
        readonly property url address: RemoteImages.address(root.source, root.fillMode)
        // The provider decodes for the size asked; a data: picture is an Image's own, at its own size.
        sourceSize: root._sized && address.toString().startsWith("image:") ? root.sourceSize : undefined
        source: root._sized ? address : ""
    }
}
