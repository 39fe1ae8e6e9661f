import QtQuick
import Pendrix.Ui

// Minimise and close, side by side, for the window chrome of secondary pages. Close hides the window
// to the tray; the process keeps running.
Row {
    property bool isDark: ShellPalette.dark

    CaptionButton {
        icon: Icons.minimize
        isDark: parent.isDark
        onPressed: WindowControls.minimize()
    }
    CaptionButton {
        icon: Icons.close
        isDark: parent.isDark
        isClose: true
        onPressed: WindowControls.hideToTray()
    }
}
