import QtQuick
import QtQuick.Controls

// Over the whole window, under the loading toast, while the panel makes an order: it takes every
// press, wheel turn and hover, so that nothing behind it (the page, the tab bar) can be used until the
// order is there. Nothing is drawn: the toast says what is happening.
Item {
    id: barrier

    property bool active: false

    parent: Overlay.overlay
    anchors.fill: parent
    visible: active
    z: 900

    MouseArea {
        anchors.fill: parent
        enabled: barrier.active
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
}
