import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Home

// The node selection page: the navigation bar (close, title, refresh, delay test), the proxy-mode card
// with the TUN switch and the mode switch, the progress of a bulk delay test and the node list, whose
// first row is the automatic choice. The list can be pulled down to refresh the subscription.
Item {
    id: page

    // Given by the home page when it pushes the page.
    property var subscription
    property string selectedName
    property bool canUseProxy: false
    readonly property bool isDark: ShellPalette.dark

    Accessible.role: Accessible.Pane
    Accessible.name: "选择节点"

    NodeSelectionModel {
        id: vm
    }
    Component.onCompleted: vm.start(subscription, selectedName, canUseProxy)
    Component.onDestruction: vm.dispose()

    function modeColorOf(mode) {
        if (mode === vm.selectedMode)
            return vm.modeTextColor
        return mode === "全局" ? vm.globalModeColor : ShellPalette.primary
    }

    WindowChrome {
        anchors.fill: parent
        isDark: page.isDark

        Rectangle {
            anchors.fill: parent
            color: Qt.tint(ShellPalette.background, ShellPalette.withAlpha(ShellPalette.primary, 0.03))
        }

        Item {
            id: navBar
            y: 28
            width: parent.width
            height: 44

            Item {
                id: closeButton
                width: 44
                height: 44
                x: 8
                Accessible.role: Accessible.Button
                Accessible.name: "关闭"
                Accessible.onPressAction: vm.close()
                MaterialIcon {
                    anchors.centerIn: parent
                    icon: Icons.close
                    size: 24
                    color: ShellPalette.textPrimary
                }
                TapHandler {
                    onTapped: vm.close()
                }
            }

            Text {
                anchors.centerIn: parent
                width: parent.width - 2 * 100
                horizontalAlignment: Text.AlignHCenter
                text: vm.title
                elide: Text.ElideRight
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: ShellPalette.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Row {
                anchors.right: parent.right
                anchors.rightMargin: 8
                height: parent.height

                Item {
                    width: 44
                    height: 44
                    Accessible.role: Accessible.Button
                    Accessible.name: "刷新订阅"
                    Accessible.onPressAction: vm.startRefresh()
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !vm.isRefreshing
                        icon: Icons.refresh
                        size: 22
                        color: ShellPalette.textPrimary
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        running: vm.isRefreshing
                        visible: running
                        Material.accent: ShellPalette.primary
                        Accessible.ignored: true
                    }
                    TapHandler {
                        enabled: !vm.isRefreshing
                        onTapped: vm.startRefresh()
                    }
                }
                Item {
                    width: 44
                    height: 44
                    Accessible.role: Accessible.Button
                    Accessible.name: "测试延迟"
                    Accessible.onPressAction: vm.startDelayTest()
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: !vm.isDelayTesting
                        icon: Icons.glyph(0xE9E4)  // speed
                        size: 22
                        color: vm.canUseProxy ? ShellPalette.textPrimary : "#9E9E9E"
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        running: vm.isDelayTesting
                        visible: running
                        Material.accent: "#FF9800"
                        Accessible.ignored: true
                    }
                    TapHandler {
                        onTapped: vm.startDelayTest()
                    }
                }
            }
        }

        // The proxy-mode card.
        Rectangle {
            id: modeCard
            anchors.top: navBar.bottom
            anchors.topMargin: 8
            x: 16
            width: parent.width - 32
            height: modeColumn.implicitHeight + 24
            radius: 16
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.95)
            border.width: 1
            border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.12) : ShellPalette.withAlpha("#9E9E9E", 0.12)

            Column {
                id: modeColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                Row {
                    width: parent.width
                    spacing: 8

                    MaterialIcon {
                        id: modeIcon
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.glyph(0xE429)  // tune
                        size: 18
                        color: vm.modeTextColor
                    }
                    Text {
                        id: modeTitle
                        anchors.verticalCenter: parent.verticalCenter
                        text: "代理模式"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: ShellPalette.textPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - modeIcon.width - modeTitle.implicitWidth - tunLabel.implicitWidth - tunSwitch.width - 4 * 8
                        horizontalAlignment: Text.AlignRight
                        text: vm.modeText
                        elide: Text.ElideLeft
                        font.pixelSize: 12
                        color: vm.modeTextColor
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        id: tunLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: "TUN"
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: ShellPalette.textSecondary
                    }
                    LoadingToggleSwitch {
                        id: tunSwitch
                        anchors.verticalCenter: parent.verticalCenter
                        switchState: vm.tunSwitch
                        name: "TUN"
                    }
                }

                ProxyModeSwitch {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(200, parent.width)
                    modes: ["智能", "全局"]
                    icons: [Icons.glyph(0xE65F), Icons.glyph(0xE894)]
                    selectedMode: vm.selectedMode
                    colorForMode: page.modeColorOf
                    onModeChanged: mode => vm.changeMode(mode)
                }
            }
        }

        // The progress of a bulk delay test.
        Row {
            id: progressLine
            anchors.top: modeCard.bottom
            anchors.topMargin: 8
            x: 20
            height: visible ? 24 : 0
            spacing: 8
            visible: vm.progressText !== ""

            BusyIndicator {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                running: parent.visible
                Material.accent: ShellPalette.primary
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: vm.progressText
                font.pixelSize: 12
                color: ShellPalette.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ListView {
            id: list
            anchors.top: progressLine.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            spacing: 6
            boundsBehavior: Flickable.DragOverBounds
            model: vm.nodes

            Accessible.role: Accessible.List
            Accessible.name: "节点列表"

            // Pulled down far enough: refresh (a refresh that runs already ends the pull at once).
            property bool pulledFar: false
            onContentYChanged: if (dragging && contentY - originY < -64) pulledFar = true
            onDraggingChanged: {
                if (!dragging && pulledFar) {
                    pulledFar = false
                    vm.startRefresh()
                }
            }

            header: Item {
                width: list.width
                height: vm.isRefreshing ? 32 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: vm.isRefreshing
                    visible: running
                    Material.accent: ShellPalette.primary
                    Accessible.ignored: true
                }
            }

            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string label
                required property bool isAuto
                required property bool selected
                required property string delayText
                required property color delayColor
                required property string spinner
                x: 16
                width: list.width - 32
                height: 52

                Accessible.role: Accessible.ListItem
                Accessible.name: label + (delayText !== "" ? " " + delayText : "")
                Accessible.selected: selected
                Accessible.onPressAction: vm.tapRow(index)

                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: row.selected ? ShellPalette.withAlpha(ShellPalette.primary, page.isDark ? 0.18 : 0.10)
                                        : page.isDark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.8)
                }
                Row {
                    x: 12
                    width: parent.width - 24
                    height: parent.height
                    spacing: 10

                    Item {
                        width: 24
                        height: 24
                        anchors.verticalCenter: parent.verticalCenter
                        MaterialIcon {
                            anchors.centerIn: parent
                            visible: row.isAuto
                            icon: Icons.glyph(0xE863)  // autorenew
                            size: 22
                            color: row.selected ? ShellPalette.primary : ShellPalette.textHint
                        }
                        CountryFlag {
                            anchors.fill: parent
                            visible: !row.isAuto
                            nodeName: row.isAuto ? "" : row.name
                            size: 24
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - 10 - trailing.width - 10 - (check.visible ? check.width + 10 : 0)
                        text: row.label
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                        color: row.selected && !row.isAuto ? ShellPalette.primary : ShellPalette.textPrimary
                    }
                    Item {
                        id: trailing
                        width: 56
                        height: parent.height
                        Text {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.delayText !== ""
                            text: row.delayText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: row.delayColor
                        }
                        BusyIndicator {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            running: row.spinner !== ""
                            visible: running
                            Material.accent: row.spinner === "orange" ? "#FF9800" : ShellPalette.textHint
                            Accessible.ignored: true
                        }
                    }
                    MaterialIcon {
                        id: check
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.selected
                        icon: Icons.check
                        size: 20
                        color: ShellPalette.primary
                    }
                }
                TapHandler {
                    onTapped: vm.tapRow(row.index)
                    onLongPressed: vm.longPressRow(row.index)
                }
            }
        }
    }
}
