import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The about page ("/about"): identity, version with the update check, the geolocation database and
// the features.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark

    AboutScreenModel {
        id: vm
    }
    // The page starts its work once it is in the root navigator (never in a bare QML engine).
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    StackView.onActivating: vm.start()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "关于"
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
            contentHeight: column.implicitHeight + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                width: flick.width

                // Identity
                GlassCard {
                    width: parent.width
                    isDark: page.isDark

                    Row {
                        spacing: 16

                        Item {
                            width: 64
                            height: 64

                            // The picture's own corners are rounded at a sixth of its side.
                            SoftShadow {
                                anchors.fill: icon
                                cornerRadius: icon.width / 6
                                verticalOffset: 4
                                blur: 12
                                color: ShellPalette.withAlpha(ShellPalette.primary, 0.3)
                            }
                            Image {
                                id: icon
                                anchors.fill: parent
                                source: "qrc:/assets/images/icon/app_icon.png"
                                sourceSize: Qt.size(128, 128)
                                smooth: true
                            }
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Text {
                                text: "Larkvale加速"
                                font.pixelSize: 24
                                font.weight: Font.Bold
                                color: page.textColor
                            }
                            Text {
                                text: "多平台代理应用"
                                font.pixelSize: 14
                                color: page.secondaryText
                            }
                        }
                    }
                }

                // Version
                GlassCard {
                    width: parent.width
                    isDark: page.isDark

                    Column {
                        width: parent.width
                        spacing: 12

                        Text {
                            text: "版本信息"
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        BusyIndicator {
                            visible: vm.appInfoState === 0
                            running: visible
                            width: 24
                            height: 24
                            padding: 0
                            Material.accent: ShellPalette.primary
                        }
                        Text {
                            visible: vm.appInfoState === 1
                            text: "获取版本信息失败"
                            font.pixelSize: 14
                            color: ShellPalette.error
                        }
                        AboutInfoRow {
                            visible: vm.appInfoState === 2
                            width: parent.width
                            isDark: page.isDark
                            glyph: Icons.info
                            label: "当前版本"
                            value: vm.version
                        }
                        AboutInfoRow {
                            visible: vm.appInfoState === 2
                            width: parent.width
                            isDark: page.isDark
                            // build
                            glyph: Icons.glyph(0xE869)
                            label: "构建号"
                            value: vm.buildNumber
                        }
                        AboutChip {
                            visible: vm.appInfoState === 2 && vm.hasCheckedUpdate && vm.updateVersion.length === 0
                            text: "已是最新版本"
                            tint: ShellPalette.primary
                        }
                        AboutChip {
                            visible: vm.appInfoState === 2 && vm.updateVersion.length > 0
                            text: "发现新版本: " + vm.updateVersion
                            tint: ShellPalette.warning
                        }
                        GradientButton {
                            visible: vm.appInfoState === 2 && vm.canCheckForUpdate
                            width: parent.width
                            height: 44
                            text: "检查更新"
                            loading: vm.isCheckingUpdate
                            isDark: page.isDark
                            onClicked: vm.startUpdateCheck()
                        }
                    }
                }

                // Geolocation database
                GlassCard {
                    width: parent.width
                    isDark: page.isDark

                    Column {
                        width: parent.width
                        spacing: 12

                        Text {
                            text: "地理数据库"
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: "用于 IP 地理位置识别，影响分流规则的准确性"
                            font.pixelSize: 13
                            color: page.secondaryText
                        }
                        Rectangle {
                            width: parent.width
                            height: statusText.implicitHeight + 20
                            radius: 10
                            color: page.isDark ? Qt.rgba(1, 1, 1, 0.05) : "#F5F5F5"
                            Text {
                                id: statusText
                                anchors.fill: parent
                                anchors.margins: 10
                                wrapMode: Text.WordWrap
                                text: vm.geodataStatus
                                font.pixelSize: 13
                                color: page.textColor
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: 44
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: ShellPalette.primary
                            opacity: vm.isUpdatingGeodata ? 0.7 : 1
                            Accessible.role: Accessible.Button
                            Accessible.name: vm.isUpdatingGeodata ? "更新中..." : "更新地理数据库"
                            Accessible.onPressAction: if (!vm.isUpdatingGeodata) vm.startGeodataUpdate()

                            Row {
                                anchors.centerIn: parent
                                spacing: 8
                                BusyIndicator {
                                    visible: vm.isUpdatingGeodata
                                    running: visible
                                    width: 18
                                    height: 18
                                    padding: 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    Material.accent: ShellPalette.primary
                                }
                                MaterialIcon {
                                    visible: !vm.isUpdatingGeodata
                                    anchors.verticalCenter: parent.verticalCenter
                                    // download
                                    icon: Icons.glyph(0xF090)
                                    size: 18
                                    color: ShellPalette.primary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: vm.isUpdatingGeodata ? "更新中..." : "更新地理数据库"
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    color: ShellPalette.primary
                                }
                            }
                            TapHandler {
                                enabled: !vm.isUpdatingGeodata
                                onTapped: vm.startGeodataUpdate()
                            }
                        }
                    }
                }

                // Features
                GlassCard {
                    width: parent.width
                    isDark: page.isDark

                    Column {
                        width: parent.width
                        spacing: 12

                        Text {
                            text: "功能特性"
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Repeater {
                            // devices, swap_horiz, contrast
                            model: [{ glyph: 0xE1B1, text: "多平台支持" },
                                    { glyph: 0xE8D4, text: "多种代理协议" },
                                    { glyph: 0xEB37, text: "深浅主题切换" }]
                            delegate: Row {
                                required property var modelData
                                spacing: 12
                                Rectangle {
                                    width: 32
                                    height: 32
                                    radius: 8
                                    color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                                    MaterialIcon {
                                        anchors.centerIn: parent
                                        icon: Icons.glyph(modelData.glyph)
                                        size: 18
                                        color: ShellPalette.primary
                                    }
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    font.pixelSize: 14
                                    color: page.textColor
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
