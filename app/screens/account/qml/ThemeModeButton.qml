import QtQuick
import Pendrix.Ui
import Pendrix.State

// The theme mode in force (follow the system, light, dark) as an icon; a tap moves to the next mode.
Item {
    id: button

    property bool isDark: ShellPalette.dark

    implicitWidth: 40
    implicitHeight: 40

    MaterialIcon {
        anchors.centerIn: parent
        size: 24
        // brightness_auto, light_mode, dark_mode
        icon: ThemeProvider.themeMode === ThemeProvider.Light ? Icons.glyph(0xE518)
            : ThemeProvider.themeMode === ThemeProvider.Dark ? Icons.glyph(0xE51C) : Icons.glyph(0xE1AB)
        color: button.isDark ? Qt.rgba(1, 1, 1, 0.8) : "#616161"
    }
    Accessible.role: Accessible.Button
    Accessible.name: "切换主题模式"
    Accessible.onPressAction: ThemeProvider.cycleThemeMode()

    TapHandler {
        onTapped: ThemeProvider.cycleThemeMode()
    }
}
