import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// An action of a dialog or sheet: plain text, red text ("danger"), orange text ("warning"), or a filled
// button in the primary colour ("filled") or in red ("filledDanger"), grey while disabled. It is pressed
// with the mouse or through the accessibility tree (its press action), never while disabled.
Button {
    id: button

    // "text", "danger", "warning", "filled" or "filledDanger"
    property string actionStyle: "text"
    readonly property bool isFilled: actionStyle === "filled" || actionStyle === "filledDanger"
    readonly property color labelColour: isFilled ? "#FFFFFF"
                                         : actionStyle === "danger" ? ShellPalette.error
                                         : actionStyle === "warning" ? ShellPalette.warning
                                         : ShellPalette.textHint

    flat: true
    padding: 12

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()

    background: Rectangle {
        implicitHeight: 40
        implicitWidth: button.isFilled ? 88 : 0
        radius: 10
        color: !button.isFilled ? "transparent"
               : !button.enabled ? "#9E9E9E"
               : button.actionStyle === "filledDanger" ? ShellPalette.error : ShellPalette.primary
        opacity: button.down ? 0.8 : 1.0
    }
    contentItem: Text {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 14
        font.weight: button.isFilled || button.actionStyle !== "text" ? Font.DemiBold : Font.Normal
        color: button.labelColour
    }
}
