import QtQuick
import Pendrix.Ui
import Pendrix.State

// The link under the form of a sign-in page: a plain lead text and the accented action.
Row {
    id: link

    property bool isDark: ShellPalette.dark
    property string lead
    property string action
    // A back arrow before the texts.
    property bool backArrow: false
    readonly property color accent: isDark ? ShellPalette.primary : ThemeProvider.colors["primaryDark"]

    signal tapped()

    spacing: 4

    MaterialIcon {
        visible: link.backArrow
        anchors.verticalCenter: parent.verticalCenter
        icon: Icons.back
        size: 16
        color: link.accent
    }
    Text {
        visible: link.lead.length > 0
        text: link.lead
        font.pixelSize: 14
        color: link.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    }
    Text {
        text: link.action
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: link.accent
    }
    Accessible.role: Accessible.Link
    Accessible.name: link.lead + link.action
    Accessible.onPressAction: link.tapped()

    TapHandler {
        onTapped: link.tapped()
    }
}
