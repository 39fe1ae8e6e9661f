import QtQuick
import Pendrix.Ui

// One icon of the icon font: `icon` is its character (Icons.close and the like).
Text {
    property string icon
    property real size: 24

    text: icon
    font.family: Icons.family
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
