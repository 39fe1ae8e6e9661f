import QtQuick
import Pendrix.Ui

// A customer-service message that slides in at the top of the window: sender, up to four lines of
// the message and "查看". It hides by itself after 5 s or on an upward fling; a tap opens customer
// service. Each action runs after the 300 ms slide back.
Item {
    id: banner

    property string senderName
    property string message
    signal tapped()
    signal dismissed()

    // 0 hidden above its place, 1 in place.
    property real shown: 0
    property string pending: ""

    x: 16
    y: 8 + (shown - 1) * height
    width: parent ? parent.width - 32 : 0
    height: content.implicitHeight + 24
    opacity: shown

    Accessible.role: Accessible.Button
    Accessible.name: "客服消息：" + senderName
    Accessible.description: message
    Accessible.onPressAction: banner.hide("tap")

    Component.onCompleted: {
        slide.to = 1
        slide.start()
        autoHide.start()
    }

    function hide(then) {
        if (pending !== "")
            return
        pending = then
        autoHide.stop()
        slide.stop()
        slide.to = 0
        slide.start()
    }

    NumberAnimation {
        id: slide
        target: banner
        property: "shown"
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: {
            if (banner.shown > 0)
                return
            if (banner.pending === "tap")
                banner.tapped()
            else
                banner.dismissed()
        }
    }
    Timer {
        id: autoHide
        interval: 5000
        onTriggered: banner.hide("dismiss")
    }

    SoftShadow {
        anchors.fill: parent
        cornerRadius: 12
        verticalOffset: 4
        blur: 10
        color: Qt.rgba(0, 0, 0, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: ShellPalette.success
    }

    Row {
        id: content
        x: 16
        y: 12
        width: parent.width - 32
        spacing: 12

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.glyph(0xE311)  // headset
            size: 24
            color: "#FFFFFF"
        }
        Column {
            width: content.width - 24 - 12 - 8 - chip.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: banner.senderName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "#FFFFFF"
                font.pixelSize: 14
                font.bold: true
            }
            Text {
                width: parent.width
                text: banner.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: "#FFFFFF"
                font.pixelSize: 13
            }
        }
        Item { width: 8 - content.spacing; height: 1 }
        Rectangle {
            id: chip
            anchors.verticalCenter: parent.verticalCenter
            width: chipText.implicitWidth + 24
            height: chipText.implicitHeight + 12
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.25)
            Text {
                id: chipText
                anchors.centerIn: parent
                text: "查看"
                color: "#FFFFFF"
                font.pixelSize: 13
                font.weight: Font.Medium
            }
        }
    }

    TapHandler { onTapped: banner.hide("tap") }
    DragHandler {
        id: drag
        target: null
        yAxis.enabled: true
        xAxis.enabled: false
        onActiveChanged: if (!active && centroid.velocity.y < -100) banner.hide("dismiss")
    }
}
