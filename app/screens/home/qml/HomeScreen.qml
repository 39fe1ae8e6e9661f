import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Home

// The home page, the first tab of the main frame: title, traffic banner, the connect button with its
// spinner ring, the connection status and the current-node card.
Item {
    id: page

    property var frame: null
    readonly property bool isDark: ShellPalette.dark

    HomeScreenModel {
        id: vm
        frame: page.frame
    }
    Component.onCompleted: vm.start()

    function toneColor(tone) {
        if (tone === "warning")
            return ShellPalette.warning
        if (tone === "secondary")
            return ShellPalette.textSecondary
        if (tone === "primary-accent")
            return ShellPalette.primary
        return ShellPalette.textPrimary
    }

    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter
        y: 16
        text: "Larkvale加速"
        font.pixelSize: 20
        font.bold: true
        font.letterSpacing: 1.2
        color: ShellPalette.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    NoticeButton {
        id: noticeBell
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        z: 2
    }

    // The traffic banner, when the traffic is used up.
    Item {
        id: banner
        visible: vm.trafficBannerText !== ""
        x: 16
        y: 50
        width: parent.width - 32
        height: bannerRow.implicitHeight + 24

        Accessible.role: vm.trafficBannerArrow ? Accessible.Button : Accessible.StaticText
        Accessible.name: vm.trafficBannerText
        Accessible.onPressAction: vm.tapTrafficBanner()

        SoftShadow {
            anchors.fill: parent
            cornerRadius: 12
            verticalOffset: 2
            blur: 8
            color: ShellPalette.withAlpha("#EF5350", 0.3)
        }
        GradientFill {
            anchors.fill: parent
            radius: 12
            colors: ["#EF5350", "#FF7043"]
        }
        Row {
            id: bannerRow
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            spacing: 10

            MaterialIcon {
                icon: Icons.glyph(0xE1AF)  // data usage
                size: 22
                color: "#FFFFFF"
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                width: parent.width - 22 - 10 - (arrow.visible ? 22 + 10 : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: vm.trafficBannerText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: "#FFFFFF"
                elide: Text.ElideRight
            }
            MaterialIcon {
                id: arrow
                visible: vm.trafficBannerArrow
                icon: Icons.glyph(0xE5CC)  // chevron right
                size: 22
                color: "#FFFFFF"
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        TapHandler {
            onTapped: vm.tapTrafficBanner()
        }
    }

    // The connect button and, while a connect or disconnect runs, the spinner ring around it.
    Item {
        id: connectGroup
        width: 120
        height: 120
        anchors.horizontalCenter: parent.horizontalCenter
        y: 160

        ConnectButton {
            anchors.centerIn: parent
            size: 100
            isConnected: vm.isConnected
            isLoading: vm.isToggling
            icon: vm.isToggling ? Icons.glyph(0xE88B) : Icons.glyph(0xE8AC)  // hourglass, power
            stateColor: vm.isConnected ? ShellPalette.primary : ShellPalette.textHint
            idleLight: vm.idleButtonColors[0]
            idleDark: vm.idleButtonColors[1]
            onTapped: vm.toggleConnection()
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 120
            height: 120
            running: vm.isToggling
            visible: running
            Material.accent: ShellPalette.withAlpha(ShellPalette.textHint, 0.5)
            Accessible.ignored: true
        }
    }

    Text {
        id: status
        anchors.horizontalCenter: parent.horizontalCenter
        y: 280
        text: vm.statusText
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: vm.statusTone === "primary" ? ShellPalette.primary : ShellPalette.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // The current-node card; a tap opens the node list.
    Item {
        id: nodeCard
        width: 260
        height: cardRow.implicitHeight + 28
        anchors.horizontalCenter: parent.horizontalCenter
        y: 420

        Accessible.role: Accessible.Button
        Accessible.name: "当前节点 " + vm.nodeCardText
        Accessible.onPressAction: vm.tapNodeCard()

        SoftShadow {
            anchors.fill: parent
            cornerRadius: 20
            verticalOffset: 8
            blur: 20
            color: page.isDark ? Qt.rgba(0, 0, 0, 0.3) : Qt.rgba(0, 0, 0, 0.08)
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.9)
            border.width: 1
            border.color: page.isDark ? Qt.rgba(1, 1, 1, 0.15) : ShellPalette.withAlpha("#9E9E9E", 0.2)
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: ShellPalette.primary
            opacity: cardTap.pressed ? 0.10 : cardHover.hovered ? 0.05 : 0
        }
        Row {
            id: cardRow
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40
            spacing: 12

            Item {
                width: 36
                height: 36
                anchors.verticalCenter: parent.verticalCenter
                GradientFill {
                    anchors.fill: parent
                    radius: 10
                    colors: vm.modeGradient
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    size: 20
                    color: "#FFFFFF"
                    icon: vm.modeLabel === "全局" ? Icons.glyph(0xE894)       // language
                        : vm.modeLabel === "直连" ? Icons.glyph(0xE157)        // link
                        : Icons.glyph(0xE65F)                                  // auto awesome
                }
            }
            Column {
                width: parent.width - 36 - 22 - 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    text: "当前节点"
                    font.pixelSize: 11
                    color: ShellPalette.textHint
                }
                // A node's name stays whole: "自动选择 ->" on a line of its own, the name on one line
                // (elided when too long); a message in its place may wrap.
                Text {
                    width: parent.width
                    visible: vm.nodeCardLead !== ""
                    text: vm.nodeCardLead
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: page.toneColor(vm.nodeCardTone)
                }
                Text {
                    width: parent.width
                    visible: vm.nodeCardNode !== ""
                    text: vm.nodeCardNode
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    color: page.toneColor(vm.nodeCardTone)
                }
                Text {
                    width: parent.width
                    visible: vm.nodeCardNode === ""
                    text: vm.nodeCardText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: page.toneColor(vm.nodeCardTone)
                }
            }
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.glyph(0xE5CC)
                size: 22
                color: ShellPalette.textHint
            }
        }
        HoverHandler {
            id: cardHover
        }
        TapHandler {
            id: cardTap
            onTapped: vm.tapNodeCard()
        }
    }
}
