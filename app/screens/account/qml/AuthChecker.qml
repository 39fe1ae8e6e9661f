import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The first page: a spinner while the stored sign-in is checked; then the main frame or the login page
// takes its place.
Item {
    id: page

    AuthCheckerModel {
        id: vm
    }
    // The page starts its work once it is in the root navigator (never in a bare QML engine); its
    // window times the start-up dialogs.
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start(page.Window.window)
    StackView.onActivating: vm.start(page.Window.window)

    Rectangle {
        anchors.fill: parent
        color: ShellPalette.background
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: vm.loading
        Material.accent: ShellPalette.primary
    }
}
