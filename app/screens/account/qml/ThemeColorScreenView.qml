import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The page "自定义主题颜色", opened by the theme picker sheet with `initialColor`; it closes with the
// chosen colour as its result.
WindowChrome {
    id: page

    property color initialColor: "#4ADE80"
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"

    isDark: ShellPalette.dark

    ThemeColorScreenModel {
        id: vm
        initialColor: page.initialColor
    }

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "自定义主题颜色"
            isDark: page.isDark
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                x: 20
                y: 20
                width: flick.width - 40
                spacing: 16

                // The picker: saturation to the right, value upwards, for the hue of the slider below.
                Column {
                    id: picker
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 300
                    spacing: 0.3 * 300 - 24 - 24

                    Rectangle {
                        id: area
                        width: 300
                        height: 0.7 * 300
                        color: Qt.hsva(vm.hue, 1, 1, 1)
                        Accessible.role: Accessible.Slider
                        Accessible.name: "颜色饱和度与亮度"

                        Rectangle {
                            anchors.fill: parent
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0; color: "#FFFFFFFF" }
                                GradientStop { position: 1; color: "#00FFFFFF" }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            gradient: Gradient {
                                GradientStop { position: 0; color: "#00000000" }
                                GradientStop { position: 1; color: "#FF000000" }
                            }
                        }
                        Rectangle {
                            width: 20
                            height: 20
                            radius: 10
                            x: vm.saturation * area.width - 10
                            y: (1 - vm.value) * area.height - 10
                            color: vm.color
                            border.width: 2
                            border.color: "#FFFFFF"
                        }
                        MouseArea {
                            anchors.fill: parent
                            function pick(mouse) {
                                vm.pickHsv(vm.hue, Math.max(0, Math.min(1, mouse.x / width)),
                                           1 - Math.max(0, Math.min(1, mouse.y / height)))
                            }
                            onPressed: mouse => pick(mouse)
                            onPositionChanged: mouse => pick(mouse)
                        }
                    }

                    Item {
                        width: 300
                        height: 24
                        Rectangle {
                            id: hueBar
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 12
                            radius: 6
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0.0; color: "#FF0000" }
                                GradientStop { position: 0.167; color: "#FFFF00" }
                                GradientStop { position: 0.333; color: "#00FF00" }
                                GradientStop { position: 0.5; color: "#00FFFF" }
                                GradientStop { position: 0.667; color: "#0000FF" }
                                GradientStop { position: 0.833; color: "#FF00FF" }
                                GradientStop { position: 1.0; color: "#FF0000" }
                            }
                        }
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 11
                            anchors.verticalCenter: parent.verticalCenter
                            x: vm.hue * (parent.width - width)
                            color: vm.color
                            border.width: 2
                            border.color: "#FFFFFF"
                        }
                        MouseArea {
                            anchors.fill: parent
                            function pick(mouse) {
                                vm.pickHsv(Math.max(0, Math.min(1, mouse.x / width)), vm.saturation, vm.value)
                            }
                            onPressed: mouse => pick(mouse)
                            onPositionChanged: mouse => pick(mouse)
                        }
                        Accessible.role: Accessible.Slider
                        Accessible.name: "色相"
                    }
                }

                Rectangle {
                    width: parent.width
                    height: hexRow.implicitHeight + 24
                    radius: 12
                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.04)

                    Row {
                        id: hexRow
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "HEX"
                            font.pixelSize: 14
                            color: page.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "#"
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        TextField {
                            id: hexField
                            width: 100
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.hexText
                            placeholderText: "FFFFFF"
                            maximumLength: 6
                            font.family: "monospace"
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: page.textColor
                            inputMethodHints: Qt.ImhUppercaseOnly
                            background: null
                            Material.accent: ShellPalette.primary
                            Accessible.name: "HEX"
                            onTextEdited: vm.hexText = text
                            onAccepted: vm.hexText = text
                        }
                    }
                }

                Item { width: 1; height: 16 }

                Rectangle {
                    id: applyButton
                    width: parent.width
                    height: 52
                    radius: 12
                    color: vm.color
                    opacity: applyTap.pressed ? 0.85 : 1
                    Text {
                        anchors.centerIn: parent
                        text: "应用颜色"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: "应用颜色"
                    Accessible.onPressAction: vm.applyColor()
                    TapHandler {
                        id: applyTap
                        onTapped: vm.applyColor()
                    }
                }
            }
        }
    }
}
