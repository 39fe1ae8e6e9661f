import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Account

// The "我的" page, the profile tab of the main frame: the user card, the quick links, the
// subscription card with the shop actions, the traffic renewal, the settings rows and logout.
Item {
    id: page

    // The main frame's model: the shop jumps and the tab switch go through it.
    property var frame: null
    readonly property bool isDark: ShellPalette.dark
    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color red: ShellPalette.error
    readonly property color orange: "#F97316"

    property alias model: vm
    // The first-run tour covers the whole frame, the floating tab bar included.
    readonly property bool coversFrame: tour.visible

    Accessible.role: Accessible.Pane
    Accessible.name: "我的"

    ProfileScreenModel {
        id: vm
        frame: page.frame
    }
    Component.onCompleted: Qt.callLater(vm.start)

    Flickable {
        id: flick
        anchors.fill: parent
        // Scrolled content ends at the page's top edge instead of sliding under the title bar's buttons.
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 120
        // Can always be pulled down, even when shorter than the window.
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -60) vm.refresh()

        Column {
            id: column
            width: flick.width
            spacing: 8

            // Header
            Item {
                width: parent.width
                height: 56
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: "我的"
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: page.textColor
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    HeaderRefreshButton {
                        loading: vm.isLoading
                        isDark: page.isDark
                        Accessible.name: "刷新"
                        onClicked: if (!vm.isLoading) vm.refresh()
                    }
                    Item {
                        id: serviceButton
                        visible: vm.showCustomerService
                        width: 40
                        height: 40
                        Accessible.role: Accessible.Button
                        Accessible.name: "联系客服"
                        Accessible.onPressAction: vm.tapCustomerService()
                        TapHandler { onTapped: vm.tapCustomerService() }
                        MaterialIcon {
                            anchors.centerIn: parent
                            size: 24
                            icon: Icons.glyph(0xE311)
                            color: "#FF0000"
                        }
                        Rectangle {
                            visible: vm.unreadCount > 0
                            Accessible.role: Accessible.Indicator
                            Accessible.name: "未读消息"
                            width: 10
                            height: 10
                            radius: 5
                            color: "#FF0000"
                            x: 28
                            y: 4
                        }
                    }
                }
            }

            // User card
            GlassCard {
                width: parent.width
                isDark: page.isDark
                Item {
                    width: parent.width
                    height: 56
                    Rectangle {
                        id: avatar
                        width: 52
                        height: 52
                        radius: 26
                        anchors.verticalCenter: parent.verticalCenter
                        color: ShellPalette.withAlpha(ShellPalette.primary, 0.2)
                        MaterialIcon {
                            anchors.centerIn: parent
                            size: 30
                            icon: Icons.glyph(0xE7FD)
                            color: ShellPalette.primary
                        }
                    }
                    Column {
                        anchors.left: avatar.right
                        anchors.leftMargin: 14
                        anchors.right: checkinChip.visible ? checkinChip.left : parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: vm.displayName
                            elide: Text.ElideRight
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                            color: page.textColor
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            width: parent.width
                            text: vm.emailLine
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: page.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Rectangle {
                        id: checkinChip
                        visible: vm.showCheckin
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: chipRow.implicitWidth + 20
                        height: 32
                        radius: 16
                        readonly property color tint: vm.checkedIn ? "#9E9E9E" : ShellPalette.primary
                        color: ShellPalette.withAlpha(tint, 0.15)
                        Accessible.role: Accessible.Button
                        Accessible.name: vm.checkinText
                        Accessible.onPressAction: vm.tapCheckin()
                        TapHandler { onTapped: vm.tapCheckin() }
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            MaterialIcon {
                                size: 16
                                icon: Icons.glyph(vm.checkedIn ? 0xE86C : 0xE614)
                                color: checkinChip.tint
                            }
                            Text {
                                text: vm.checkinText
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: checkinChip.tint
                            }
                        }
                    }
                }
            }

            // Quick links
            Item {
                visible: vm.quickLinks.length > 0
                width: parent.width
                height: visible ? 86 : 0
                QuickLinksRow {
                    id: quickRow
                    width: parent.width
                    items: vm.quickLinks
                    isDark: page.isDark
                }
            }

            Text {
                x: 20
                text: "订阅信息"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: page.textColor
            }

            // Subscription card
            GlassCard {
                width: parent.width
                isDark: page.isDark
                Column {
                    width: parent.width
                    spacing: 12

                    BusyIndicator {
                        visible: !vm.hasUser && vm.isLoading
                        running: visible
                        anchors.horizontalCenter: parent.horizontalCenter
                        Material.accent: ShellPalette.primary
                    }
                    Text {
                        visible: !vm.hasUser && !vm.isLoading
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: "暂无订阅信息"
                        font.pixelSize: 14
                        color: page.secondaryText
                    }

                    Item {
                        visible: vm.hasUser
                        width: parent.width
                        height: 28
                        Text {
                            anchors.left: parent.left
                            anchors.right: statusChip.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: vm.planTitle
                            elide: Text.ElideRight
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: page.textColor
                        }
                        Rectangle {
                            id: statusChip
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: statusText.implicitWidth + 16
                            height: 24
                            radius: 12
                            readonly property color tint: vm.statusValid ? ShellPalette.primary : page.red
                            color: ShellPalette.withAlpha(tint, 0.15)
                            Text {
                                id: statusText
                                anchors.centerIn: parent
                                text: vm.statusText
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: statusChip.tint
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                    Rectangle {
                        visible: vm.hasUser
                        width: parent.width
                        height: 6
                        radius: 3
                        color: page.isDark ? Qt.rgba(1, 1, 1, 0.1) : "#E0E0E0"
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: "流量使用"
                        Rectangle {
                            width: parent.width * vm.usageRatio
                            height: parent.height
                            radius: 3
                            color: ShellPalette.primary
                        }
                    }
                    Item {
                        visible: vm.hasUser
                        width: parent.width
                        height: 20
                        Text { anchors.left: parent.left; text: vm.usedLine; font.pixelSize: 13; color: page.secondaryText }
                        Text { anchors.right: parent.right; text: vm.remainingLine; font.pixelSize: 13; color: page.secondaryText }
                    }
                    Rectangle {
                        visible: vm.hasUser && vm.showTrafficBanner
                        width: parent.width
                        height: 40
                        radius: 10
                        readonly property color tint: vm.trafficUsedUp ? page.red : page.orange
                        color: ShellPalette.withAlpha(tint, 0.12)
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 12
                            spacing: 8
                            MaterialIcon {
                                size: 18
                                icon: Icons.glyph(vm.trafficUsedUp ? 0xE000 : 0xE002)
                                color: parent.parent.tint
                            }
                            Text {
                                text: vm.trafficBanner
                                font.pixelSize: 13
                                color: parent.parent.tint
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }
                    Item {
                        visible: vm.hasUser
                        width: parent.width
                        height: 20
                        Text { anchors.left: parent.left; text: vm.expiryLine; font.pixelSize: 13; color: page.secondaryText }
                        Text { anchors.right: parent.right; text: vm.balanceLine; font.pixelSize: 13; color: page.secondaryText }
                    }
                    GradientButton {
                        visible: vm.showResetTraffic
                        width: parent.width
                        height: 44
                        text: "重置流量"
                        color: page.orange
                        Accessible.name: "重置流量"
                        onClicked: vm.tapResetTraffic()
                    }
                    GradientButton {
                        visible: vm.showShopActions
                        width: parent.width
                        height: 44
                        text: vm.renewalLabel
                        Accessible.name: vm.renewalLabel
                        onClicked: vm.tapRenewal()
                    }
                }
            }

            // Traffic renewal by plan time
            Rectangle {
                visible: vm.showNewPeriod
                x: 16
                width: parent.width - 32
                height: 48
                radius: 12
                color: ShellPalette.withAlpha("#F59E0B", 0.15)
                border.color: "#F59E0B"
                Accessible.role: Accessible.Button
                Accessible.name: "流量续期"
                Accessible.onPressAction: vm.tapNewPeriod()
                TapHandler { onTapped: vm.tapNewPeriod() }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    MaterialIcon { size: 18; icon: Icons.glyph(0xE863); color: page.orange }
                    Text { text: "流量续期"; font.pixelSize: 15; font.weight: Font.DemiBold; color: page.orange }
                    Text { text: "(消耗时长重置流量)"; font.pixelSize: 12; color: page.secondaryText; anchors.verticalCenter: parent.verticalCenter }
                }
            }

            Text {
                x: 20
                text: "设置"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: page.textColor
            }
            GlassCard {
                width: parent.width
                padding: 0
                isDark: page.isDark
                Column {
                    width: parent.width
                    Repeater {
                        model: vm.settingsRows
                        delegate: Column {
                            id: settingRow
                            required property var modelData
                            required property int index
                            width: parent.width
                            Rectangle {
                                visible: settingRow.index > 0
                                width: parent.width
                                height: 1
                                color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                            }
                            SettingsRow {
                                width: parent.width
                                implicitHeight: 66
                                title: settingRow.modelData.title
                                subtitle: settingRow.modelData.subtitle
                                icon: Icons.glyph(settingRow.modelData.icon)
                                isDark: page.isDark
                                onTapped: vm.tapSetting(settingRow.modelData.key)
                            }
                        }
                    }
                }
            }

            // Logout
            Item {
                width: parent.width
                height: 56
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    opacity: vm.isLoggingOut ? 0.5 : 1
                    Accessible.role: Accessible.Button
                    Accessible.name: "退出登录"
                    Accessible.onPressAction: vm.tapLogout()
                    TapHandler { onTapped: vm.tapLogout() }
                    MaterialIcon { size: 18; icon: Icons.glyph(0xE9BA); color: page.red }
                    Text { text: "退出登录"; font.pixelSize: 15; color: page.red }
                }
            }
            Text {
                visible: vm.footerText.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: vm.footerText
                font.pixelSize: 11
                color: page.isDark ? Qt.rgba(1, 1, 1, 0.35) : "#9E9E9E"
            }
        }
    }

    // The first-run tour, one step at a time: the step's target is cut out of a dimming layer (a circle
    // round the customer-service button, a rounded box round the quick links) and the card points at
    // it. A tap anywhere goes on; nothing beneath the tour takes the tap.
    Item {
        id: tour
        anchors.fill: parent
        visible: vm.tourSteps.length > 0
        // Taps on the tour stay in it.
        readonly property bool pendrixLayer: true
        readonly property bool serviceStep: vm.tourSteps.length > 0 && vm.tourSteps[0] === "customerService"
        readonly property Item target: serviceStep ? serviceButton : quickRow
        // The cut-out, in this item's coordinates.
        property rect hole: Qt.rect(0, 0, 0, 0)

        Accessible.role: Accessible.AlertMessage
        Accessible.name: tourTitle.text
        // What a tap does, for a screen reader: the next step, or the tour's end.
        Accessible.onPressAction: vm.nextTourStep()

        // Reads the step and its target afresh rather than through the properties above: when the
        // steps change, those are told in no set order, and this may run before the target follows.
        function place() {
            const service = vm.tourSteps.length > 0 && vm.tourSteps[0] === "customerService"
            const target = service ? serviceButton : quickRow
            if (!visible || !target)
                return
            const at = target.mapToItem(tour, 0, 0)
            if (service) {
                const radius = Math.max(target.width, target.height) / 2 + 6
                hole = Qt.rect(at.x + target.width / 2 - radius, at.y + target.height / 2 - radius, 2 * radius, 2 * radius)
            } else {
                hole = Qt.rect(at.x - 6, at.y - 6, target.width + 12, target.height + 12)
            }
            if (dim.item)
                dim.item.requestPaint()
        }
        // Placed again once the page has been laid out: on the page's first display, its rows take their
        // places only after it became visible.
        onVisibleChanged: {
            place()
            Qt.callLater(place)
        }
        onServiceStepChanged: place()
        onTargetChanged: place()
        onWidthChanged: place()
        onHeightChanged: place()
        Connections {
            target: flick
            function onContentYChanged() { tour.place() }
        }
        Connections {
            target: tour.target
            function onXChanged() { tour.place() }
            function onYChanged() { tour.place() }
            function onWidthChanged() { tour.place() }
            function onHeightChanged() { tour.place() }
        }

        // The dimming layer is a picture the size of the page: made only while the tour shows.
        Loader {
            id: dim
            anchors.fill: parent
            active: tour.visible
            sourceComponent: Canvas {
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.fillStyle = Qt.rgba(0, 0, 0, 0.45 * 0.75)
                    ctx.fillRule = Qt.OddEvenFill
                    ctx.beginPath()
                    ctx.rect(0, 0, width, height)
                    const h = tour.hole
                    if (tour.serviceStep) {
                        ctx.moveTo(h.x + h.width, h.y + h.height / 2)
                        ctx.arc(h.x + h.width / 2, h.y + h.height / 2, h.width / 2, 0, 2 * Math.PI, false)
                    } else {
                        ctx.roundedRect(h.x, h.y, h.width, h.height, 14, 14)
                    }
                    ctx.fill()
                }
            }
        }
        // The outline of the cut-out.
        Rectangle {
            x: tour.hole.x
            y: tour.hole.y
            width: tour.hole.width
            height: tour.hole.height
            radius: tour.serviceStep ? width / 2 : 14
            color: "transparent"
            border.width: 2
            border.color: ShellPalette.primary
        }
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            onClicked: vm.nextTourStep()
        }

        // The card, below the target when it fits there, else above it, with its pointer at the target.
        Item {
            id: tourCard
            readonly property bool below: tour.hole.y + tour.hole.height + 14 + height <= tour.height - 8
            x: 24
            y: below ? tour.hole.y + tour.hole.height + 14 : tour.hole.y - 14 - height
            width: tour.width - 48
            height: tourColumn.implicitHeight + 28

            Rectangle {
                id: pointer
                width: 16
                height: 16
                rotation: 45
                color: ShellPalette.primary
                x: Math.max(14, Math.min(tourCard.width - 30, tour.hole.x + tour.hole.width / 2 - tourCard.x - 8))
                y: tourCard.below ? -7 : tourCard.height - 9
            }
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: ShellPalette.primary
            }
            Column {
                id: tourColumn
                anchors.fill: parent
                anchors.margins: 14
                spacing: 6
                Text {
                    id: tourTitle
                    text: tour.serviceStep ? "温馨提示" : "快捷入口"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: "#FFFFFF"
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    text: tour.serviceStep ? "如果您在使用过程中有任何问题，请随时点击这里联系客服，我们将竭诚为您服务。"
                                           : "点击这里可以快速访问常用应用和服务，左右滑动查看更多。"
                    font.pixelSize: 14
                    color: "#FFFFFF"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
