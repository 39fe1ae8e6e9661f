import QtQuick
import Pendrix.Ui

// The dimming behind an open layer (dialog, sheet). It takes every press, so that a tap reaches nothing
// beneath it, except over the window's minimise and close buttons at the top right (2 x 46 by 32), which
// stay reachable. A tap on it is `tapped`. It is meant to fill the window.
Rectangle {
    id: barrier

    signal tapped()

    color: Qt.rgba(0, 0, 0, 0.5)

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        containmentMask: QtObject {
            function contains(point: point): bool {
                return !(point.x >= barrier.width - 92 && point.y < 32)
            }
        }
        onClicked: barrier.tapped()
    }
}
