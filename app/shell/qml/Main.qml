import QtQuick
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell

// The root view: the application window with the root application's theme, its navigator and, over
// every page, the dialogs, sheets, toast and snack bar of the shell services. Until the start-up has
// made the state holders, it shows the start-up image.
ApplicationWindow {
    id: root
    width: 400
    height: 700
    minimumWidth: 400
    maximumWidth: 400
    minimumHeight: 700
    maximumHeight: 700
    visible: StartupState.frameReleased
    title: "Larkvale加速"
    // The window may already be on the screen (the window service shows it early); nothing of the UI
    // is drawn in it until the start-up releases the first frame.
    contentItem.visible: StartupState.frameReleased

    RootApp {
        id: rootApp
    }

    // The theme data in force; a change of mode or colours moves over in 200 ms.
    property color themePrimary: rootApp.theme.primaryColor
    property color themeBackground: rootApp.theme.scaffoldBackground
    property color themeSurface: rootApp.theme.surface
    property color themeForeground: rootApp.theme.onSurface
    Behavior on themePrimary { ColorAnimation { duration: rootApp.themeAnimationDuration } }
    Behavior on themeBackground { ColorAnimation { duration: rootApp.themeAnimationDuration } }
    Behavior on themeSurface { ColorAnimation { duration: rootApp.themeAnimationDuration } }
    Behavior on themeForeground { ColorAnimation { duration: rootApp.themeAnimationDuration } }

    Material.theme: rootApp.dark ? Material.Dark : Material.Light
    Material.primary: themePrimary
    Material.accent: themePrimary
    Material.background: themeBackground
    Material.foreground: themeForeground
    font.family: rootApp.theme.fontFamily

    // The page background of the theme in force, under every page (the window itself is transparent).
    Rectangle {
        objectName: "themeBackground"
        anchors.fill: parent
        color: root.themeBackground
    }

    // The start-up image, until the root application is built.
    Rectangle {
        anchors.fill: parent
        visible: !navigatorLoader.active
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#1A1A2E" }
            GradientStop { position: 1.0; color: "#16213E" }
        }

        Column {
            anchors.centerIn: parent
            spacing: 12

            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Larkvale加速"
                font.pixelSize: 28
                font.bold: true
                color: "#FFFFFF"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "正在启动…"
                font.pixelSize: 15
                color: "#B0B8C8"
            }
        }
    }

    // The root navigator: the start-up gate first, the named routes on request.
    Loader {
        id: navigatorLoader
        anchors.fill: parent
        active: StartupState.uiReady
        sourceComponent: ShellNavigator {
            objectName: "rootNavigator"
        }
        onLoaded: rootApp.attach(root)
    }

    // Toasts, dialogs and snack bars of the shell services, over every page. Nothing of them shows before
    // a service opens one: they are compiled and made beside the start-up, not before the first frame.
    Loader {
        objectName: "shellOverlays"
        anchors.fill: parent
        asynchronous: true
        source: "qrc:/Pendrix/Ui/ShellOverlays.qml"
    }
}
