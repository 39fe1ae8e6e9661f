import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Account

// The TV login page: a QR code through which a phone on the same network signs this client in.
Item {
    id: page

    readonly property bool isDark: ShellPalette.dark
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    property alias model: vm

    Accessible.role: Accessible.Pane
    Accessible.name: "扫码登录"

    TvLoginScreenModel {
        id: vm
    }
    Component.onCompleted: vm.retry()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: page.isDark ? "#0F0F1E" : "#F5F7FA" }
            GradientStop { position: 1; color: page.isDark ? "#1A1A2E" : "#E4E9F2" }
        }
    }

    Column {
        visible: vm.isLoading
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: vm.isLoading
            Material.accent: ShellPalette.primary
        }
        Text {
            text: "正在准备扫码登录..."
            font.pixelSize: 16
            color: page.secondaryText
        }
    }

    Column {
        visible: !vm.isLoading && vm.errorText.length > 0
        anchors.centerIn: parent
        spacing: 16
        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 64
            icon: Icons.glyph(0xE000)
            color: ShellPalette.error
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: vm.errorText
            font.pixelSize: 16
            color: page.textColor
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "重试"
            Material.background: ShellPalette.primary
            Material.foreground: "#FFFFFF"
            Accessible.name: "重试"
            onClicked: vm.retry()
        }
    }

    Row {
        visible: !vm.isLoading && vm.errorText.length === 0 && vm.qrSize > 0
        anchors.centerIn: parent
        spacing: page.width > 700 ? 80 : 24

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            width: Math.min(320, page.width * 0.4)
            Image {
                width: 80
                height: 80
                source: "qrc:/assets/images/icon/app_icon.png"
                sourceSize: Qt.size(160, 160)
            }
            Text {
                text: "扫码登录"
                font.pixelSize: 28
                font.weight: Font.Bold
                color: page.textColor
            }
            Text {
                text: "使用手机 App 扫描右侧二维码\n即可授权 TV 登录"
                font.pixelSize: 15
                lineHeight: 1.3
                color: page.secondaryText
            }
            Flow {
                width: parent.width
                spacing: 10
                Repeater {
                    model: [["1", "打开手机 App"], ["2", "进入个人设置"], ["3", "点击扫码授权"]]
                    delegate: Row {
                        required property var modelData
                        spacing: 6
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 6
                            color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                            Text {
                                anchors.centerIn: parent
                                text: modelData[0]
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                color: ShellPalette.primary
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData[1]
                            font.pixelSize: 12
                            color: page.secondaryText
                        }
                    }
                }
            }
        }

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: qr.width + 32
            height: qr.height + caption.implicitHeight + 44
            radius: 16
            color: "#FFFFFF"
            Canvas {
                id: qr
                x: 16
                y: 16
                readonly property int quiet: 2
                width: Math.min(240, page.width * 0.35)
                height: width
                Accessible.role: Accessible.Graphic
                Accessible.name: "登录二维码"
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = "#FFFFFF"
                    ctx.fillRect(0, 0, width, height)
                    var n = vm.qrSize
                    if (n <= 0)
                        return
                    var cell = width / (n + 2 * quiet)
                    ctx.fillStyle = "#1A1A2E"
                    var modules = vm.qrModules
                    for (var r = 0; r < n; ++r)
                        for (var c = 0; c < n; ++c)
                            if (modules.charAt(r * n + c) === "1")
                                ctx.fillRect((c + quiet) * cell, (r + quiet) * cell, Math.ceil(cell), Math.ceil(cell))
                }
                Connections {
                    target: vm
                    function onChanged() { qr.requestPaint() }
                }
            }
            Text {
                id: caption
                anchors.top: qr.bottom
                anchors.topMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                text: "扫一扫，登录 TV"
                font.pixelSize: 14
                color: "#424242"
            }
        }
    }

    WindowsTitleBar {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        isDark: page.isDark
    }
}
