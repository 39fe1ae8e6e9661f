import QtQuick
import Pendrix.Ui

// The title of a sign-in page.
Text {
    property bool isDark: ShellPalette.dark

    font.pixelSize: 28
    font.weight: Font.Bold
    color: isDark ? "#FFFFFF" : "#DD000000"
}
