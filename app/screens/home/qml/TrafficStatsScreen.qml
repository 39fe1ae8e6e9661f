import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Home

// The traffic page "流量明细": totals, the daily chart and list on V2Board-style panels, the usage log
// on SSPanel Metron.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "流量明细"

    TrafficStatsScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()
    StackView.onActivating: vm.start()

    // The translucent layer with a small spinner over a block while a refresh runs.
    component BusyOverlay: Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: vm.isRefreshing
        radius: 12
        color: page.isDark ? Qt.rgba(0, 0, 0, 0.3) : Qt.rgba(1, 1, 1, 0.5)
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            padding: 0
            running: parent.visible
            Material.accent: ShellPalette.primary
        }
        MouseArea { anchors.fill: parent }
    }

    // One tile of a totals card: icon, amount and label on a 10 % tint of its colour.
    component Tile: Rectangle {
        property color tint
        property string glyph
        property string amount
        property string label
        height: 92
        radius: 12
        color: ShellPalette.withAlpha(tint, 0.1)
        Accessible.role: Accessible.StaticText
        Accessible.name: label + " " + amount
        Column {
            anchors.centerIn: parent
            spacing: 4
            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: glyph.length > 0
                icon: glyph
                size: 20
                color: tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: amount
                font.pixelSize: 15
                font.weight: Font.Bold
                color: tint
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: label
                font.pixelSize: 12
                color: page.secondaryText
            }
        }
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
            title: "流量明细"
            isDark: page.isDark

            HeaderRefreshButton {
                loading: vm.isLoading || vm.isRefreshing
                isDark: page.isDark
                Accessible.role: Accessible.Button
                Accessible.name: "刷新"
                onClicked: vm.startRefresh()
            }
        }

        Item {
            id: body
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom

            BusyIndicator {
                anchors.centerIn: parent
                visible: vm.isLoading
                running: visible
                Material.accent: ShellPalette.primary
                Accessible.name: "加载中"
            }

            // Error view
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !vm.isLoading && vm.hasError
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(0xE001)  // error_outline
                    size: 64
                    color: "#9E9E9E"
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: vm.errorText
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: page.secondaryText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "重试"
                    Material.background: ShellPalette.primary
                    Material.foreground: "#FFFFFF"
                    Accessible.name: text
                    onClicked: vm.retry()
                }
            }

            // Empty view
            Column {
                anchors.centerIn: parent
                spacing: 12
                visible: !vm.isLoading && !vm.hasError && vm.isEmpty
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(0xE26B)  // bar_chart
                    size: 64
                    color: "#9E9E9E"
                }
                Text {
                    text: "暂无流量记录"
                    font.pixelSize: 14
                    color: "#9E9E9E"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Flickable {
                id: flick
                anchors.fill: parent
                anchors.margins: 4
                visible: !vm.isLoading && !vm.hasError && !vm.isEmpty
                clip: true
                contentWidth: width
                contentHeight: content.implicitHeight + 80
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                Column {
                    id: content
                    width: flick.width

                    // V2Board: totals
                    Item {
                        visible: !vm.isSSPanelMetron
                        width: parent.width
                        height: visible ? totalsCard.height : 0
                        GlassCard {
                            id: totalsCard
                            width: parent.width
                            isDark: page.isDark
                            Column {
                                width: parent.width
                                spacing: 12
                                Text {
                                    text: "流量统计"
                                    font.pixelSize: 16
                                    font.weight: Font.DemiBold
                                    color: page.textColor
                                }
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    Tile {
                                        width: (parent.width - 16) / 3
                                        tint: vm.uploadColor
                                        glyph: Icons.glyph(0xE5D8)  // arrow_upward
                                        amount: vm.uploadTotal
                                        label: "上传"
                                    }
                                    Tile {
                                        width: (parent.width - 16) / 3
                                        tint: vm.downloadColor
                                        glyph: Icons.glyph(0xE5DB)  // arrow_downward
                                        amount: vm.downloadTotal
                                        label: "下载"
                                    }
                                    Tile {
                                        width: (parent.width - 16) / 3
                                        tint: vm.totalColor
                                        glyph: Icons.glyph(0xE1AF)  // data_usage
                                        amount: vm.grandTotal
                                        label: "总计"
                                    }
                                }
                            }
                        }
                        BusyOverlay {}
                    }

                    // V2Board: chart
                    Item {
                        visible: !vm.isSSPanelMetron
                        width: parent.width
                        height: visible ? chartCard.height : 0
                        GlassCard {
                            id: chartCard
                            width: parent.width
                            isDark: page.isDark
                            Column {
                                width: parent.width
                                spacing: 12
                                Item {
                                    width: parent.width
                                    height: chartTitle.implicitHeight
                                    Text {
                                        id: chartTitle
                                        text: vm.chartTitle
                                        font.pixelSize: 16
                                        font.weight: Font.DemiBold
                                        color: page.textColor
                                    }
                                    Row {
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 6
                                        Rectangle { width: 10; height: 10; radius: 2; color: vm.uploadColor; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: "上传"; font.pixelSize: 12; color: page.secondaryText }
                                        Item { width: 6; height: 1 }
                                        Rectangle { width: 10; height: 10; radius: 2; color: vm.downloadColor; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: "下载"; font.pixelSize: 12; color: page.secondaryText }
                                    }
                                }
                                TrafficChart {
                                    width: parent.width
                                    height: 200
                                    model: vm.chart
                                    screen: vm
                                    isDark: page.isDark
                                    uploadColor: vm.uploadColor
                                    downloadColor: vm.downloadColor
                                    darkSurface: vm.darkSurfaceColor
                                }
                            }
                        }
                        BusyOverlay {}
                    }

                    Text {
                        visible: !vm.isSSPanelMetron
                        x: 20
                        topPadding: 12
                        bottomPadding: 4
                        text: "每日明细"
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                    }

                    Item {
                        visible: !vm.isSSPanelMetron
                        width: parent.width
                        height: visible ? dayColumn.implicitHeight : 0
                        Column {
                            id: dayColumn
                            width: parent.width
                            Repeater {
                                model: vm.days
                                delegate: GlassCard {
                                    required property string date
                                    required property string upload
                                    required property string download
                                    required property string total
                                    width: dayColumn.width
                                    verticalMargin: 4
                                    isDark: page.isDark
                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: date + " 上传 " + upload + " 下载 " + download
                                    Item {
                                        width: parent.width
                                        height: Math.max(badge.height, amounts.implicitHeight)
                                        Rectangle {
                                            id: badge
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: badgeText.implicitWidth + 20
                                            height: 32
                                            radius: 8
                                            color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
                                            Text {
                                                id: badgeText
                                                anchors.centerIn: parent
                                                text: date
                                                font.pixelSize: 13
                                                font.weight: Font.DemiBold
                                                color: ShellPalette.primary
                                            }
                                        }
                                        Column {
                                            id: amounts
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: 4
                                            Row {
                                                anchors.right: parent.right
                                                spacing: 4
                                                MaterialIcon { icon: Icons.glyph(0xE5D8); size: 14; color: vm.uploadColor }
                                                Text { text: upload; font.pixelSize: 13; color: page.textColor }
                                                Item { width: 8; height: 1 }
                                                MaterialIcon { icon: Icons.glyph(0xE5DB); size: 14; color: vm.downloadColor }
                                                Text { text: download; font.pixelSize: 13; color: page.textColor }
                                            }
                                            Text {
                                                anchors.right: parent.right
                                                text: total
                                                font.pixelSize: 12
                                                color: "#9E9E9E"
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        BusyOverlay {}
                    }

                    // SSPanel Metron: totals
                    Item {
                        visible: vm.isSSPanelMetron
                        width: parent.width
                        height: visible ? usageCard.height : 0
                        GlassCard {
                            id: usageCard
                            width: parent.width
                            isDark: page.isDark
                            Column {
                                width: parent.width
                                spacing: 12
                                Text {
                                    text: "流量统计"
                                    font.pixelSize: 16
                                    font.weight: Font.DemiBold
                                    color: page.textColor
                                }
                                Row {
                                    width: parent.width
                                    spacing: 8
                                    Tile {
                                        width: (parent.width - 8) / 2
                                        tint: ShellPalette.primary
                                        glyph: Icons.glyph(0xE1AF)
                                        amount: vm.usageTotal
                                        label: "总使用流量"
                                    }
                                    Tile {
                                        width: (parent.width - 8) / 2
                                        tint: ShellPalette.decorPurple
                                        glyph: Icons.glyph(0xE889)  // history
                                        amount: String(vm.usageCount)
                                        label: "使用记录"
                                    }
                                }
                            }
                        }
                        BusyOverlay {}
                    }

                    Text {
                        visible: vm.isSSPanelMetron
                        x: 20
                        topPadding: 12
                        bottomPadding: 4
                        text: vm.usageHeading
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: page.textColor
                    }

                    Item {
                        visible: vm.isSSPanelMetron
                        width: parent.width
                        height: visible ? usageColumn.implicitHeight : 0
                        Column {
                            id: usageColumn
                            width: parent.width
                            Repeater {
                                model: vm.usage
                                delegate: GlassCard {
                                    required property string nodeName
                                    required property string time
                                    required property string traffic
                                    width: usageColumn.width
                                    verticalMargin: 4
                                    isDark: page.isDark
                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: nodeName + " " + time + " " + traffic
                                    Item {
                                        width: parent.width
                                        height: Math.max(chip.height, names.implicitHeight)
                                        Column {
                                            id: names
                                            anchors.left: parent.left
                                            anchors.right: chip.left
                                            anchors.rightMargin: 12
                                            anchors.verticalCenter: parent.verticalCenter
                                            spacing: 4
                                            Text {
                                                width: parent.width
                                                text: nodeName
                                                textFormat: Text.PlainText
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                                font.pixelSize: 14
                                                font.weight: Font.DemiBold
                                                color: page.textColor
                                            }
                                            Text {
                                                text: time
                                                font.pixelSize: 12
                                                color: page.secondaryText
                                            }
                                        }
                                        Rectangle {
                                            id: chip
                                            anchors.right: parent.right
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: Math.min(120, chipText.implicitWidth + 20)
                                            height: 28
                                            radius: 14
                                            color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
                                            Text {
                                                id: chipText
                                                anchors.centerIn: parent
                                                width: Math.min(implicitWidth, 100)
                                                elide: Text.ElideRight
                                                text: traffic
                                                textFormat: Text.PlainText
                                                font.pixelSize: 12
                                                font.weight: Font.DemiBold
                                                color: ShellPalette.primary
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        BusyOverlay {}
                    }
                }
            }
        }
    }
}
