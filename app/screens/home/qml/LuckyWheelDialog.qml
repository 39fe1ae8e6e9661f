import QtQuick
import Pendrix.Ui
import Pendrix.Home

// The prize wheel of a lucky check-in, shown in place of the check-in page's content: six segments,
// a 4 s spin that lands the real segment under the pointer, blinking rim lights, and the result.
Item {
    id: wheelView

    property var labels: []
    property int realIndex: 0
    property real traffic: 0
    property bool isDark: ShellPalette.dark
    signal finished()

    // The spin's linear progress and the wheel's angle (degrees clockwise).
    property real progress: 0
    property real angle: 0
    property real lights: 0

    readonly property real diameter: Math.max(260, Math.min(320, 0.72 * width))
    readonly property color decor: ShellPalette.decorPurple
    readonly property color darkSurface: vm.darkSurface
    readonly property color darkSurfaceVariant: vm.darkSurfaceVariant

    Accessible.role: Accessible.Pane
    Accessible.name: "幸运转盘"

    LuckyWheelDialogModel {
        id: vm
        labels: wheelView.labels
        realIndex: wheelView.realIndex
        traffic: wheelView.traffic
        onCompleted: wheelView.finished()
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: wheelView.isDark ? wheelView.darkSurface : "#F8F9FF" }
            GradientStop { position: 1; color: wheelView.isDark ? wheelView.darkSurfaceVariant : "#EEF2FF" }
        }
    }

    ParallelAnimation {
        id: spin
        NumberAnimation { target: wheelView; property: "progress"; from: 0; to: 1; duration: 4000 }
        NumberAnimation {
            target: wheelView; property: "angle"; from: 0; to: vm.endAngle; duration: 4000
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
        }
        onFinished: vm.finish()
    }
    SequentialAnimation {
        running: true
        loops: Animation.Infinite
        NumberAnimation { target: wheelView; property: "lights"; from: 0; to: 1; duration: 400 }
        NumberAnimation { target: wheelView; property: "lights"; from: 1; to: 0; duration: 400 }
    }
    // The spin starts 300 ms after the wheel appears; a wheel removed before never spins.
    Timer {
        interval: 300
        running: true
        onTriggered: spin.start()
    }

    Column {
        anchors.centerIn: parent
        spacing: 20

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: titleText.implicitWidth + 40
            height: 44
            radius: 22
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#6366F1" }
                GradientStop { position: 1; color: "#8B5CF6" }
            }
            Text {
                id: titleText
                anchors.centerIn: parent
                text: "🎰 运气签到"
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "#FFFFFF"
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: vm.statusText(wheelView.progress)
            font.pixelSize: 16
            color: wheelView.isDark ? "#FFFFFF" : "#DD000000"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: wheelView.diameter + 48
            height: wheelView.diameter + 48

            // Glow
            SoftShadow {
                anchors.centerIn: parent
                width: wheelView.diameter + 20
                height: width
                cornerRadius: width / 2
                blur: 24
                color: ShellPalette.withAlpha(wheelView.decor, 0.45)
            }
            // Rim ring
            Rectangle {
                anchors.centerIn: parent
                width: wheelView.diameter + 48
                height: width
                radius: width / 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: "#6366F1" }
                    GradientStop { position: 0.5; color: "#8B5CF6" }
                    GradientStop { position: 1; color: "#A855F7" }
                }
                rotation: 45
                Rectangle {
                    anchors.centerIn: parent
                    width: wheelView.diameter + 40
                    height: width
                    radius: width / 2
                    color: wheelView.isDark ? wheelView.darkSurface : "#2D2D3D"
                }
            }
            // Rim lights
            Canvas {
                id: lightsCanvas
                anchors.centerIn: parent
                width: wheelView.diameter + 28
                height: width
                property real phase: wheelView.lights
                onPhaseChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const c = width / 2
                    const radius = width / 2 - 4
                    // gold, coral, indigo, green
                    const colours = [[1, 0.843, 0], [1, 0.42, 0.42], [0.388, 0.4, 0.945], [0.063, 0.725, 0.506]]
                    for (let j = 0; j < 16; ++j) {
                        const a = j * Math.PI / 8 - Math.PI / 2
                        const x = c + radius * Math.cos(a)
                        const y = c + radius * Math.sin(a)
                        const lit = (j % 2 === 1) ? phase <= 0.5 : phase > 0.5
                        const colour = colours[j % 4]
                        if (lit) {
                            ctx.fillStyle = Qt.rgba(colour[0], colour[1], colour[2], 0.4)
                            ctx.beginPath(); ctx.arc(x, y, 8, 0, 2 * Math.PI); ctx.fill()
                        }
                        ctx.fillStyle = Qt.rgba(colour[0], colour[1], colour[2], lit ? 1 : 0.3)
                        ctx.beginPath(); ctx.arc(x, y, 5, 0, 2 * Math.PI); ctx.fill()
                        ctx.lineWidth = 1
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, lit ? 0.8 : 0.3)
                        ctx.stroke()
                    }
                }
            }
            // Segments, turned by the spin
            Canvas {
                id: segments
                anchors.centerIn: parent
                width: wheelView.diameter
                height: width
                rotation: wheelView.angle
                antialiasing: true
                Accessible.role: Accessible.Graphic
                Accessible.name: wheelView.labels.join(" ")
                readonly property var lightPairs: [["#FCE7F3", "#F9A8D4"], ["#D1FAE5", "#6EE7B7"], ["#FEF3C7", "#FCD34D"],
                                                   ["#DBEAFE", "#93C5FD"], ["#FEE2E2", "#FCA5A5"], ["#EDE9FE", "#C4B5FD"]]
                readonly property var darkPairs: [["#831843", "#DB2777"], ["#064E3B", "#059669"], ["#78350F", "#D97706"],
                                                  ["#1E3A8A", "#2563EB"], ["#7F1D1D", "#DC2626"], ["#4C1D95", "#7C3AED"]]
                property bool dark: wheelView.isDark
                onDarkChanged: requestPaint()
                Connections {
                    target: wheelView
                    function onLabelsChanged() { segments.requestPaint() }
                }
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const n = Math.max(1, wheelView.labels.length)
                    const c = width / 2
                    const r = width / 2
                    const s = 2 * Math.PI / n
                    const pairs = dark ? darkPairs : lightPairs
                    for (let j = 0; j < n; ++j) {
                        // Canvas angles run clockwise from 3 o'clock; ours from 12 o'clock.
                        const a0 = j * s - Math.PI / 2
                        const a1 = (j + 1) * s - Math.PI / 2
                        const pair = pairs[j % 6]
                        // From the segment's first edge to its second.
                        const g = ctx.createLinearGradient(c + r * Math.cos(a0), c + r * Math.sin(a0),
                                                           c + r * Math.cos(a1), c + r * Math.sin(a1))
                        g.addColorStop(0, pair[0])
                        g.addColorStop(1, pair[1])
                        ctx.fillStyle = g
                        ctx.beginPath()
                        ctx.moveTo(c, c)
                        ctx.arc(c, c, r - 2, a0, a1, false)
                        ctx.closePath()
                        ctx.fill()
                        ctx.lineWidth = 1.5
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, dark ? 0.2 : 0.8)
                        ctx.stroke()
                    }
                    ctx.font = "bold 13px sans-serif"
                    ctx.textAlign = "center"
                    ctx.textBaseline = "middle"
                    for (let j = 0; j < n; ++j) {
                        const mid = j * s + s / 2
                        ctx.save()
                        ctx.translate(c, c)
                        ctx.rotate(mid)
                        ctx.shadowColor = Qt.rgba(0, 0, 0, 0.3)
                        ctx.shadowOffsetX = 1
                        ctx.shadowOffsetY = 1
                        ctx.shadowBlur = 2
                        ctx.fillStyle = "" + vm.labelColor(wheelView.labels[j])
                        ctx.fillText(wheelView.labels[j], 0, -0.62 * r)
                        ctx.restore()
                    }
                    const hub = ctx.createLinearGradient(c - 20, c - 20, c + 20, c + 20)
                    hub.addColorStop(0, "" + wheelView.decor)
                    hub.addColorStop(1, "#8B5CF6")
                    ctx.fillStyle = hub
                    ctx.beginPath(); ctx.arc(c, c, 28, 0, 2 * Math.PI); ctx.fill()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.5)
                    ctx.stroke()
                }
            }
            // Centre piece with the pointer (does not turn)
            Canvas {
                anchors.centerIn: parent
                width: 80
                height: 80
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const c = 40
                    const disc = ctx.createRadialGradient(c, c, 0, c, c, 32)
                    disc.addColorStop(0, "" + wheelView.decor)
                    disc.addColorStop(1, "#4F46E5")
                    ctx.fillStyle = disc
                    ctx.beginPath(); ctx.arc(c, c, 32, 0, 2 * Math.PI); ctx.fill()
                    ctx.lineWidth = 3
                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.6)
                    ctx.stroke()
                    ctx.beginPath()
                    ctx.moveTo(c, c - 38)
                    ctx.lineTo(c - 10, c - 6)
                    ctx.lineTo(c + 10, c - 6)
                    ctx.closePath()
                    ctx.fillStyle = "#FF4757"
                    ctx.fill()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = "#FFFFFF"
                    ctx.stroke()
                    ctx.fillStyle = "#FFFFFF"
                    ctx.beginPath(); ctx.arc(c, c, 8, 0, 2 * Math.PI); ctx.fill()
                }
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: resultRow.implicitWidth + 32
            height: 44
            radius: 22
            color: !vm.done ? ShellPalette.withAlpha(wheelView.decor, 0.12)
                            : (vm.isGain ? "#4CAF50" : "#F44336")
            Accessible.role: Accessible.StaticText
            Accessible.name: vm.done ? vm.resultText : "祝您好运！"
            Row {
                id: resultRow
                anchors.centerIn: parent
                spacing: 8
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    // trending_up / trending_down / stars
                    icon: !vm.done ? Icons.glyph(0xE8D0) : Icons.glyph(vm.isGain ? 0xE8E5 : 0xE8E3)
                    size: 20
                    color: vm.done ? "#FFFFFF" : wheelView.decor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: vm.done ? vm.resultText : "祝您好运！"
                    font.pixelSize: vm.done ? 18 : 15
                    font.weight: vm.done ? Font.Bold : Font.Normal
                    color: vm.done ? "#FFFFFF" : wheelView.decor
                }
            }
        }
    }
}
