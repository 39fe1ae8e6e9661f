import QtQuick
import QtQuick.Controls
import Pendrix.Ui

// The daily bar chart of the traffic page: upload and download bars per day (oldest first) on a GB
// axis with a label and a horizontal grid line per step. A touched bar shows its day and amount.
Item {
    id: chart

    property var model          // TrafficChartModel
    property var screen         // the page's view-model
    property bool isDark: ShellPalette.dark
    property color uploadColor
    property color downloadColor
    // The tooltip's background in the dark theme.
    property color darkSurface: "#16213E"

    readonly property real leftReserved: 36
    readonly property real bottomReserved: 24
    readonly property color gridColor: isDark ? Qt.rgba(1, 1, 1, 0.10) : ShellPalette.withAlpha("#9E9E9E", 0.2)
    readonly property color labelColor: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    implicitHeight: 200
    Accessible.role: Accessible.Chart
    Accessible.name: "流量柱状图"

    Item {
        id: plot
        x: chart.leftReserved
        width: chart.width - chart.leftReserved
        height: chart.height - chart.bottomReserved

        Repeater {
            model: chart.model ? chart.model.gridLines : []
            delegate: Item {
                required property var modelData
                y: plot.height * (1 - modelData.fraction)
                width: plot.width

                Rectangle {
                    width: parent.width
                    height: 1
                    color: chart.gridColor
                }
                Text {
                    x: -chart.leftReserved
                    width: chart.leftReserved - 4
                    y: -height / 2
                    horizontalAlignment: Text.AlignRight
                    text: modelData.text
                    font.pixelSize: 10
                    color: chart.labelColor
                }
            }
        }

        // The border: a bottom line only.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: chart.gridColor
        }

        Row {
            anchors.fill: parent
            Repeater {
                model: chart.model
                delegate: Item {
                    id: group
                    required property int index
                    required property string day
                    required property real uploadFraction
                    required property real downloadFraction
                    required property string uploadTip
                    required property string downloadTip

                    width: plot.width / Math.max(1, chart.model.count)
                    height: plot.height

                    Row {
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 1
                        Repeater {
                            model: [
                                { fraction: group.uploadFraction, colour: chart.uploadColor, tip: group.uploadTip, name: "上传" },
                                { fraction: group.downloadFraction, colour: chart.downloadColor, tip: group.downloadTip, name: "下载" }
                            ]
                            delegate: Item {
                                required property var modelData
                                width: chart.model.barWidth
                                height: plot.height
                                Accessible.role: Accessible.Graphic
                                Accessible.name: modelData.tip.replace("\n", " ")

                                // Top corners rounded by 3 pixels: a rounded bar whose lower corners are
                                // covered by a square foot.
                                Rectangle {
                                    id: bar
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: plot.height * modelData.fraction
                                    radius: Math.min(3, height / 2)
                                    color: modelData.colour
                                }
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: Math.min(bar.height, 3)
                                    color: modelData.colour
                                }
                                // The touch area reaches 4 pixels beyond the bar on every side.
                                MouseArea {
                                    x: -4
                                    y: bar.y - 4
                                    width: parent.width + 8
                                    height: bar.height + 8
                                    hoverEnabled: false
                                    onPressed: {
                                        if (chart.screen)
                                            chart.screen.touchGroup(group.index)
                                        tip.show(modelData.tip, mapToItem(chart, width / 2, 0))
                                    }
                                    onReleased: tip.visible = false
                                    onCanceled: tip.visible = false
                                }
                            }
                        }
                    }

                    Text {
                        y: plot.height + 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: group.day
                        font.pixelSize: chart.model.dayLabelPixelSize
                        rotation: chart.model.dayLabelRotation * 180 / Math.PI
                        color: chart.labelColor
                    }
                }
            }
        }
    }

    Rectangle {
        id: tip
        visible: false
        z: 10
        radius: 8
        width: Math.min(120, tipText.implicitWidth + 24)
        height: tipText.implicitHeight + 16
        color: chart.isDark ? chart.darkSurface : "#FFFFFF"
        border.width: chart.isDark ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.08)

        function show(text, point) {
            tipText.text = text
            x = Math.max(0, Math.min(chart.width - width, point.x - width / 2))
            y = Math.max(0, point.y - height - 6)
            visible = true
        }

        Text {
            id: tipText
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 12
            color: chart.isDark ? "#FFFFFF" : "#DD000000"
        }
    }
}
