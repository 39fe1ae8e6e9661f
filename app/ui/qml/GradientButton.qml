import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// A full-width button in the primary colour. While loading it shows a spinner and ignores taps.
// It is reached with Tab and pressed with Enter or Space; a ring shows while it has the keyboard focus.
Item {
    id: button

    property string text
    property bool loading: false
    property color color: ShellPalette.primary
    property bool isDark: ShellPalette.dark

    signal clicked()

    implicitWidth: 200
    implicitHeight: 52

    SoftShadow {
        anchors.fill: face
        visible: !button.isDark
        cornerRadius: face.radius
        verticalOffset: 4
        blur: 12
        color: ShellPalette.withAlpha(button.color, 0.3)
    }

    Rectangle {
        id: face
        anchors.fill: parent
        radius: 14
        color: button.color
    }

    BusyIndicator {
        anchors.centerIn: parent
        padding: 0
        width: 24
        height: 24
        visible: button.loading
        running: button.loading
        Material.accent: "#FFFFFF"
    }

    Text {
        anchors.centerIn: parent
        visible: !button.loading
        text: button.text
        color: "#FFFFFF"
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }

    Rectangle {
        anchors.fill: face
        anchors.margins: -3
        radius: face.radius + 3
        color: "transparent"
        border.width: 2
        border.color: button.color
        visible: button.activeFocus
    }

    Accessible.role: Accessible.Button
    Accessible.name: button.text
    Accessible.onPressAction: if (!button.loading) button.clicked()

    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            if (!button.loading)
                button.clicked()
            event.accepted = true
        }
    }

    TapHandler {
        enabled: !button.loading
        onTapped: button.clicked()
    }
}
