import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The refresh button of page headers (40 x 40). While loading it shows a small spinner and ignores taps.
Item {
    id: button

    property bool loading: false
    property bool isDark: ShellPalette.dark

    signal clicked()

    implicitWidth: 40
    implicitHeight: 40

    Accessible.role: Accessible.Button
    Accessible.name: "刷新"
    Accessible.onPressAction: if (!button.loading) button.clicked()

    BusyIndicator {
        anchors.centerIn: parent
        padding: 0
        width: 18
        height: 18
        visible: button.loading
        running: button.loading
        Material.accent: ShellPalette.primary
    }

    MaterialIcon {
        anchors.centerIn: parent
        visible: !button.loading
        icon: Icons.refresh
        size: 24
        color: button.isDark ? Qt.rgba(1, 1, 1, 0.7) : "#616161"
    }

    TapHandler {
        enabled: !button.loading
        onTapped: button.clicked()
    }
}
