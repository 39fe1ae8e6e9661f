import QtQuick
import Pendrix.Ui

// One row of the payment page's order card: a label at the left, its value at the right.
Item {
    id: row

    property string label
    property string value
    property color valueColor: ShellPalette.textPrimary
    property real valueSize: 15

    implicitHeight: Math.max(labelText.implicitHeight, valueText.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: label + " " + value

    Text {
        id: labelText
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        font.pixelSize: 14
        color: ShellPalette.textSecondary
    }
    Text {
        id: valueText
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, row.width - labelText.implicitWidth - 16)
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideMiddle
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: row.valueSize
        font.weight: row.valueSize > 16 ? Font.Bold : Font.Normal
        color: row.valueColor
    }
}
