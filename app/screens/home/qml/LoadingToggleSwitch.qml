import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// The on/off switch of a LoadingToggleSwitchModel: a tap runs the model's action; while it runs the
// switch shrinks into a circle with a spinner in its thumb, then grows back to the new value.
Item {
    id: control

    // The LoadingToggleSwitchModel it shows and taps.
    property var switchState: null
    property string name
    property real trackWidth: 50
    property real trackHeight: 28
    property real drawScale: 0.65
    property bool isDark: ShellPalette.dark
    property color onColor: ShellPalette.primary

    readonly property bool value: switchState ? switchState.value : false
    readonly property bool busy: switchState ? switchState.busy : false
    readonly property var inOut: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
    readonly property var easeIn: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]

    implicitWidth: trackWidth * drawScale
    implicitHeight: trackHeight * drawScale

    Accessible.role: Accessible.CheckBox
    Accessible.name: name
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.onPressAction: if (switchState) switchState.tap()
    Accessible.onToggleAction: if (switchState) switchState.tap()

    Item {
        width: control.trackWidth
        height: control.trackHeight
        scale: control.drawScale
        transformOrigin: Item.TopLeft

        Rectangle {
            id: track
            height: parent.height
            width: control.busy ? parent.height : parent.width
            x: control.busy ? (parent.width - parent.height) / 2 : 0
            radius: 14
            color: control.value ? control.onColor
                                 : control.isDark ? Qt.rgba(1, 1, 1, 0.15) : ShellPalette.withAlpha("#9E9E9E", 0.25)
            Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.Bezier; easing.bezierCurve: control.busy ? control.easeIn : control.inOut } }
            Behavior on x { NumberAnimation { duration: 250; easing.type: Easing.Bezier; easing.bezierCurve: control.busy ? control.easeIn : control.inOut } }
        }
        Item {
            id: thumb
            width: parent.height
            height: parent.height
            x: control.busy ? (parent.width - parent.height) / 2 : control.value ? parent.width - parent.height : 0
            Behavior on x { NumberAnimation { duration: 250; easing.type: Easing.Bezier; easing.bezierCurve: control.busy ? control.easeIn : control.inOut } }

            SoftShadow {
                anchors.fill: knob
                cornerRadius: knob.radius
                verticalOffset: 1
                blur: 3
                color: Qt.rgba(0, 0, 0, 0.2)
            }
            Rectangle {
                id: knob
                anchors.fill: parent
                anchors.margins: 3
                radius: width / 2
                color: "#FFFFFF"
            }
            BusyIndicator {
                anchors.centerIn: parent
                width: parent.width - 6
                height: parent.height - 6
                running: control.busy
                visible: running
                Material.accent: control.value ? control.onColor : "#9E9E9E"
                Accessible.ignored: true
            }
        }
    }

    TapHandler {
        onTapped: if (control.switchState) control.switchState.tap()
    }
}
