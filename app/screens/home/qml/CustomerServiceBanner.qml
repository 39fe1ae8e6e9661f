import QtQuick
import Pendrix.Ui

// A customer-service message that slides in at the top of the window: sender, up to four lines of
// the message and "查看". It hides by itself after 5 s or on an upward fling; a tap opens customer
// service. Each action runs after the 300 ms slide back.
// A customer-service message that slides in at the top of the window: sender, up to four lines of
// the message and "查看". It hides by itself after 5 s or on an upward fling; a tap opens customer
// service. Each action runs after the 300 ms slide back. A new message (`serial` moves on) changes
// its texts in place and starts the 5 s again; one that comes while it slides away on its own brings
// it back.
//
// It takes the width it is given (the window's) and sets its own height; the card keeps 16 px from
// both sides and takes every press on it, so that nothing beneath it is pressed as well.
Item {
    id: banner

    property string senderName
    property string message
    property int serial: 0
    signal tapped()
    signal dismissed()

    // 0 hidden above its place, 1 in place.
    property real shown: 0
    property string pending: ""

    implicitHeight: card.height + 8

    Component.onCompleted: {
        slide.to = 1
        slide.start()
        autoHide.start()
    }

    onSerialChanged: {
        if (pending === "tap")
            return
        autoHide.restart()
        if (pending === "dismiss") {
            pending = ""
            slide.stop()
            slide.to = 1
            slide.start()
        }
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

    Item {
        id: card
        objectName: "customerServiceBannerCard"
        x: 16
        y: 8 + (banner.shown - 1) * height
        width: banner.width - 32
        height: content.implicitHeight + 24
        opacity: banner.shown

        Accessible.role: Accessible.Button
        Accessible.name: "客服消息：" + banner.senderName
        Accessible.description: banner.message
        Accessible.onPressAction: banner.hide("tap")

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

        // The icon, 12 px, the sender over the message, 8 px, and the chip "查看".
        Item {
            id: content
            x: 16
            y: 12
            width: parent.width - 32
            implicitHeight: Math.max(24, texts.implicitHeight, chip.height)

            MaterialIcon {
                id: headset
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                icon: Icons.glyph(0xE311)  // headset
                size: 24
                color: "#FFFFFF"
            }
            Column {
                id: texts
                x: headset.width + 12
                width: chip.x - 8 - x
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
            Rectangle {
                id: chip
                anchors.right: parent.right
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

        // A tap opens customer service; an upward fling (faster than 100 px/s) hides the banner.
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            property real pressY: 0
            property real lastY: 0
            property real lastTime: 0
            property real velocity: 0
            property bool dragged: false
            onPressed: function (mouse) {
                pressY = mouse.y
                lastY = mouse.y
                lastTime = Date.now()
                velocity = 0
                dragged = false
            }
            onPositionChanged: function (mouse) {
                const now = Date.now()
                if (Math.abs(mouse.y - lastY) > 0 && now > lastTime)
                    velocity = (mouse.y - lastY) * 1000 / (now - lastTime)
                if (Math.abs(mouse.y - pressY) >= 8)
                    dragged = true
                lastY = mouse.y
                lastTime = now
            }
            onReleased: {
                if (dragged) {
                    if (velocity < -100)
                        banner.hide("dismiss")
                } else {
                    banner.hide("tap")
                }
            }
        }
    }
}
