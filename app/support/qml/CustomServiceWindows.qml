import QtQuick
import QtQuick.Controls
import QtWebEngine
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Support

// The custom service page: the operator's page with the bridge data, shown from memory.
WindowChrome {
    id: page

    property string bridgeData

    isDark: ShellPalette.dark

    CustomServiceWindowsModel {
        id: vm
        bridgeData: page.bridgeData
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    Component.onDestruction: vm.close()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "在线客服"
            isDark: page.isDark
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            Loader {
                anchors.fill: parent
                active: vm.html !== ""
                sourceComponent: WebEngineView {
                    id: webView
                    settings.localContentCanAccessFileUrls: false
                    settings.localContentCanAccessRemoteUrls: true
                    settings.javascriptCanOpenWindows: false
                    settings.javascriptCanAccessClipboard: false
                    settings.pluginsEnabled: false
                    Accessible.name: "客服页面"
                    // From memory, under the fixed origin: no file is written.
                    Component.onCompleted: loadHtml(vm.html, vm.baseUrl)
                    onLoadingChanged: function (request) {
                        if (request.status === WebEngineView.LoadStartedStatus)
                            vm.setLoading(true)
                        else if (request.status === WebEngineView.LoadSucceededStatus)
                            vm.loadFinished(true, "")
                        else if (request.status === WebEngineView.LoadFailedStatus)
                            vm.loadFinished(false, request.errorString)
                        else
                            vm.setLoading(false)
                    }
                    onNavigationRequested: function (request) {
                        if (!vm.acceptsNavigation(request.url))
                            request.action = WebEngineNavigationRequest.IgnoreRequest
                    }
                    onNewWindowRequested: function (request) {
                        vm.openExternally(request.requestedUrl)
                    }
                }
            }
            WebViewLoading {
                anchors.fill: parent
                visible: !vm.isReady || vm.isLoading
                text: vm.loadingText
                isDark: page.isDark
            }
        }
    }
}
