import QtQuick
import Pendrix.Ui

// The large round connect button: its fill and glow show the connection, every accepted tap presses
// it (scale 0.9 in 600 ms and back), it pulses while a connect or disconnect runs, breathes while
// connected, and sends out three expanding rings each time it is pressed down. It only reports taps.
Item {
    id: button

    property bool isConnected: false
    property bool isLoading: false
    property string icon
    property color stateColor: ShellPalette.primary
    property real size: 100
    property bool isDark: ShellPalette.dark
    // The fill while not connected, top-left to bottom-right.
    property color idleLight: "#E0E0E0"
    property color idleDark: "#6B7280"
    signal tapped()

    readonly property var inOut: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
    readonly property var ringCurve: [0.25, 0.46, 0.45, 0.94, 1.0, 1.0]
    property real pressScale: 1.0
    property real glow: 0.25

    width: size
    height: size

    Accessible.role: Accessible.Button
    Accessible.name: isConnected ? "断开连接" : "连接"
    Accessible.onPressAction: button.tap()

    function tap() {
        if (isLoading)
            return
        bounce()
        tapped()
    }
    // One press: down to 0.9, then back, with the rings on the way down.
    function bounce() {
        pulse.stop()
        press.restart()
        ringStart.restart()
    }
    function startRings() {
        ring0Run.restart()
        ring1Run.restart()
        ring2Run.restart()
    }
    function followState() {
        if (isLoading) {
            glowLoop.stop()
            glowBack.restart()
            press.stop()
            pulse.restart()
            return
        }
        pulse.stop()
        if (isConnected) {
            glowBack.stop()
            glowLoop.restart()
        } else {
            glowLoop.stop()
            glowBack.restart()
        }
    }

    Component.onCompleted: followState()
    onIsLoadingChanged: {
        if (!isLoading) {
            pulse.stop()
            release.restart()
        }
        followState()
    }
    onIsConnectedChanged: {
        if (!isLoading)
            bounce()
        followState()
    }

    SequentialAnimation {
        id: press
        NumberAnimation { target: button; property: "pressScale"; to: 0.9; duration: 600; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
        NumberAnimation { target: button; property: "pressScale"; to: 1.0; duration: 600; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
    }
    NumberAnimation {
        id: release
        target: button; property: "pressScale"; to: 1.0; duration: 600
        easing.type: Easing.Bezier; easing.bezierCurve: button.inOut
    }
    SequentialAnimation {
        id: pulse
        loops: Animation.Infinite
        ScriptAction { script: ringStart.restart() }
        NumberAnimation { target: button; property: "pressScale"; to: 0.9; duration: 600; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
        NumberAnimation { target: button; property: "pressScale"; to: 1.0; duration: 600; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
    }
    SequentialAnimation {
        id: glowLoop
        loops: Animation.Infinite
        NumberAnimation { target: button; property: "glow"; to: 0.45; duration: 3000; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
        NumberAnimation { target: button; property: "glow"; to: 0.25; duration: 3000; easing.type: Easing.Bezier; easing.bezierCurve: button.inOut }
    }
    NumberAnimation {
        id: glowBack
        target: button; property: "glow"; to: 0.25; duration: 3000
        easing.type: Easing.Bezier; easing.bezierCurve: button.inOut
    }
    // The rings start once the press has left its first tenth or so (about 90 ms into it).
    Timer {
        id: ringStart
        interval: 90
        onTriggered: button.startRings()
    }

    // The rings: each grows from the centre to the edge and fades out.
    Repeater {
        model: [ring0, ring1, ring2]
        delegate: Rectangle {
            required property var modelData
            anchors.centerIn: parent
            width: button.size * modelData.value
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: ShellPalette.withAlpha(button.stateColor, (1 - modelData.value) * 0.7)
            visible: modelData.value > 0 && modelData.value < 1
        }
    }
    QtObject {
        id: ring0
        property real value: 1
    }
    QtObject {
        id: ring1
        property real value: 1
    }
    QtObject {
        id: ring2
        property real value: 1
    }
    NumberAnimation { id: ring0Run; target: ring0; property: "value"; from: 0.0; to: 1; duration: 1500; easing.type: Easing.Bezier; easing.bezierCurve: button.ringCurve }
    NumberAnimation { id: ring1Run; target: ring1; property: "value"; from: 0.1; to: 1; duration: 1350; easing.type: Easing.Bezier; easing.bezierCurve: button.ringCurve }
    NumberAnimation { id: ring2Run; target: ring2; property: "value"; from: 0.2; to: 1; duration: 1200; easing.type: Easing.Bezier; easing.bezierCurve: button.ringCurve }

    Item {
        id: face
        anchors.fill: parent
        scale: button.pressScale

        SoftShadow {
            anchors.fill: disc
            cornerRadius: disc.radius
            blur: !button.isConnected || button.isLoading ? 10 : 18 + (button.glow - 0.25) * 12
            spread: !button.isConnected || button.isLoading ? 3 : 6 + (button.glow - 0.25) * 6
            color: !button.isConnected ? ShellPalette.withAlpha("#9E9E9E", 0.4)
                 : button.isLoading ? ShellPalette.withAlpha(button.stateColor, 0.4)
                 : ShellPalette.withAlpha(button.stateColor, button.glow)
        }

        Rectangle {
            id: disc
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            clip: true
            layer.enabled: false

            GradientFill {
                anchors.fill: parent
                radius: width / 2
                colors: button.isConnected ? [ShellPalette.withAlpha(button.stateColor, 0.9), button.stateColor]
                                           : [button.idleLight, button.idleDark]
            }
        }

        MaterialIcon {
            anchors.centerIn: parent
            icon: button.icon
            size: button.size / 2
            color: button.isConnected ? "#FFFFFF" : "#616161"
        }
    }

    TapHandler {
        onTapped: button.tap()
    }
}
