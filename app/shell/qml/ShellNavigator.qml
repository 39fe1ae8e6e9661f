import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// Shows the root navigator's page stack. Pages pushed with the slide-up route come up from the
// bottom in 300 ms and go down again the same way.
StackView {
    id: stack

    readonly property var slideCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
    property int nextTransition: 0

    Component.onCompleted: NavigationService.attachNavigator(stack)

    Connections {
        target: NavigationService
        function onPushRequested(url, properties, transition) {
            stack.nextTransition = transition
            stack.push(url, properties)
        }
        function onPopRequested(transition) {
            stack.nextTransition = transition
            stack.pop()
        }
        function onReplaceTopRequested(url, properties) {
            stack.nextTransition = 0
            stack.replace(url, properties)
        }
        function onResetRequested(url, properties) {
            stack.nextTransition = 0
            stack.replace(null, url, properties)
        }
    }

    readonly property Transition slideUpEnter: Transition {
        NumberAnimation { property: "y"; from: stack.height; to: 0; duration: 300; easing.type: Easing.Bezier; easing.bezierCurve: stack.slideCurve }
    }
    readonly property Transition slideDownExit: Transition {
        NumberAnimation { property: "y"; from: 0; to: stack.height; duration: 300; easing.type: Easing.Bezier; easing.bezierCurve: stack.slideCurve }
    }
    readonly property Transition stay: Transition {}

    pushEnter: nextTransition === 1 ? slideUpEnter : defaultPushEnter
    pushExit: nextTransition === 1 ? stay : defaultPushExit
    popEnter: nextTransition === 1 ? stay : defaultPopEnter
    popExit: nextTransition === 1 ? slideDownExit : defaultPopExit

    readonly property Transition defaultPushEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    readonly property Transition defaultPushExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }
    readonly property Transition defaultPopEnter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    readonly property Transition defaultPopExit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }
}
