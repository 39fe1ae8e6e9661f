import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Account

// The "更多" page ("/more-options"): the account's secondary functions as one card of menu tiles.
WindowChrome {
    id: page

    isDark: ShellPalette.dark

    MoreOptionsModel {
        id: vm
    }
    StackView.onActivating: vm.refresh()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: "更多"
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
            contentHeight: card.height + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            GlassCard {
                id: card
                y: 4
                width: flick.width
                horizontalMargin: 20
                verticalMargin: 0
                padding: 0
                isDark: page.isDark

                Column {
                    width: parent.width

                    Repeater {
                        model: vm.entries
                        delegate: Column {
                            id: tile
                            required property var modelData
                            required property int index
                            width: parent.width

                            Rectangle {
                                visible: tile.index > 0
                                width: parent.width
                                height: 1
                                color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
                            }
                            SettingsRow {
                                width: parent.width
                                implicitHeight: 68
                                title: tile.modelData.title
                                subtitle: tile.modelData.subtitle
                                icon: Icons.glyph(tile.modelData.icon)
                                iconColor: tile.modelData.danger ? ShellPalette.error : ShellPalette.primary
                                titleColor: tile.modelData.danger ? ShellPalette.error
                                                                  : (page.isDark ? "#FFFFFF" : "#DD000000")
                                isDark: page.isDark
                                onTapped: vm.activate(tile.modelData.key)
                            }
                        }
                    }
                }
            }
        }
    }
}
