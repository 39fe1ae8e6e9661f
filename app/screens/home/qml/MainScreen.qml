import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Home

// The main frame of a signed-in user ("/main"): the background, the pages of the tabs (all built at
// once and kept alive, only the current one shown), the floating bottom bar and the title bar.
Item {
    id: frame

    readonly property bool isDark: ShellPalette.dark

    Accessible.role: Accessible.Pane
    Accessible.name: "主界面"

    MainScreenModel {
        id: vm
    }
    // The frame follows the signed-in user from its first frame on.
    Component.onCompleted: Qt.callLater(vm.start)

    GradientBackground {
        anchors.fill: parent
        isDark: frame.isDark
    }

    Component {
        id: homePage
        HomeScreen {
            frame: vm
        }
    }

    Item {
        id: pages
        anchors.fill: parent
        anchors.topMargin: 28
        // A page that shows a layer over the whole frame (the first-run tour) lies over the tab bar
        // while it does, so that the bar is dimmed with the page and takes no tap.
        readonly property bool currentCoversFrame: {
            const loader = pageRepeater.count > 0 ? pageRepeater.itemAt(vm.currentIndex) : null
            return !!(loader && loader.item && loader.item.coversFrame === true)
        }
        z: currentCoversFrame ? 2 : 0

        Repeater {
            id: pageRepeater
            model: vm.tabs
            delegate: Loader {
                required property int index
                required property var modelData
                anchors.fill: parent
                visible: index === vm.currentIndex
                enabled: visible
                sourceComponent: modelData.page === "home" ? homePage : null
                // The shop page lives in its own QML module, reached by its route.
                Component.onCompleted: {
                    if (modelData.page === "shop")
                        setSource(NavigationService.routeUrl("/shop"), { frame: vm })
                    else if (modelData.page === "profile")
                        setSource(NavigationService.routeUrl("/profile"), { frame: vm })
                }
                // The profile page reloads what it shows each time its tab comes up.
                onVisibleChanged: if (visible && modelData.page === "profile" && item) item.model.onPageVisible()
                Connections {
                    target: vm
                    enabled: modelData.page === "shop"
                    function onShopJumpRequested(kind, planId) {
                        // After the tab is shown.
                        Qt.callLater(function() { if (item) item.jump(kind, planId) })
                    }
                    function onShopPlanDetailRequested(plan) {
                        Qt.callLater(function() { if (item) item.jumpToPlanDetail(plan) })
                    }
                }
            }
        }
    }

    FloatingNavBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: vm.currentIndex
        items: vm.tabs
        onTapped: index => vm.tapTab(index)
    }

    // The customer-service message banner over the current page: made for the first message, updated
    // in place by the next ones (each starts its time to hide again), gone once it has hidden. The
    // banner sizes itself from the width it is given; the loader takes its height from it.
    Loader {
        id: bannerLoader
        anchors.top: parent.top
        anchors.topMargin: 28
        anchors.left: parent.left
        anchors.right: parent.right
        z: 5
        active: vm.bannerShown
        sourceComponent: CustomerServiceBanner {
            senderName: vm.bannerSender
            message: vm.bannerText
            serial: vm.bannerSerial
            onTapped: vm.tapBanner()
            onDismissed: vm.dismissBanner()
        }
    }

    WindowsTitleBar {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        isDark: frame.isDark
    }

    // A back press (Escape, the Back key, the mouse's back button) while the frame is the top page and
    // no drop-down, dialog or sheet is open: those take it first and close.
    BackHandler {
        page: true
        active: frame.StackView.status === StackView.Active || frame.StackView.view === null
        onPressed: vm.onBackPressed()
    }
}
