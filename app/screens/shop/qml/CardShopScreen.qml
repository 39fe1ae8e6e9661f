import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell
import Pendrix.Shop

// The card shop "账号商城" ("/faka"): categories at the left, commodities of the selected one at the right.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color primary: ShellPalette.primary

    isDark: ShellPalette.dark
    Accessible.name: "账号商城"

    CardShopScreenModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.start()

    GradientBackground {
        anchors.fill: parent
        isDark: page.isDark

        PageHeader {
            id: header
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            title: vm.title
            isDark: page.isDark

            Rectangle {
                width: queryRow.implicitWidth + 20
                height: 30
                radius: 15
                color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15)
                Accessible.role: Accessible.Button
                Accessible.name: "查订单"
                Accessible.onPressAction: vm.openOrderQuery()
                Row {
                    id: queryRow
                    anchors.centerIn: parent
                    spacing: 4
                    MaterialIcon { anchors.verticalCenter: parent.verticalCenter; icon: Icons.glyph(0xE8B0); size: 14; color: page.primary }
                    Text { text: "查订单"; font.pixelSize: 12; color: page.primary }
                }
                TapHandler { onTapped: vm.openOrderQuery() }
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
                visible: vm.bodyState === "spinner"
                running: visible
                Material.accent: page.primary
                Accessible.name: "加载中"
            }

            GlassCard {
                anchors.centerIn: parent
                width: parent.width
                visible: vm.bodyState === "error"
                isDark: page.isDark
                Column {
                    width: parent.width
                    spacing: 12
                    MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: Icons.glyph(0xE001); size: 48; color: ShellPalette.error }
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
                        Material.background: page.primary
                        Material.foreground: "#FFFFFF"
                        Accessible.name: text
                        onClicked: vm.retry()
                    }
                }
            }

            Row {
                anchors.fill: parent
                visible: vm.bodyState === "content"

                ListView {
                    id: categoryList
                    width: 96
                    height: parent.height
                    clip: true
                    model: vm.categories
                    delegate: Rectangle {
                        required property var categoryId
                        required property string name
                        required property bool selected
                        width: categoryList.width
                        height: 56
                        color: selected ? Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.12) : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: name
                        Accessible.checked: selected
                        Accessible.onPressAction: vm.select(categoryId)
                        Rectangle { visible: selected; width: 3; height: parent.height; color: page.primary }
                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 6
                            verticalAlignment: Text.AlignVCenter
                            text: name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            font.weight: selected ? Font.DemiBold : Font.Normal
                            color: selected ? page.primary : page.textColor
                        }
                        TapHandler { onTapped: vm.select(categoryId) }
                    }
                }

                Item {
                    width: parent.width - categoryList.width
                    height: parent.height

                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        visible: vm.commodities.count === 0
                        MaterialIcon { anchors.horizontalCenter: parent.horizontalCenter; icon: Icons.glyph(0xEA12); size: 48; color: "#9E9E9E" }
                        Text { text: "暂无商品"; font.pixelSize: 14; color: "#9E9E9E"; Accessible.role: Accessible.StaticText; Accessible.name: text }
                    }

                    ListView {
                        id: commodityList
                        anchors.fill: parent
                        visible: vm.commodities.count > 0
                        clip: true
                        model: vm.commodities
                        onDragEnded: if (contentY < -64) vm.retry()
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                        delegate: GlassCard {
                            id: card
                            required property var commodityId
                            required property string name
                            required property string cover
                            required property string priceText
                            required property string stockText
                            required property bool available
                            width: commodityList.width
                            horizontalMargin: 8
                            isDark: page.isDark
                            Accessible.role: Accessible.Button
                            Accessible.name: name + " " + priceText + " " + stockText
                            Accessible.onPressAction: vm.openCommodity(commodityId)
                            Row {
                                width: parent.width
                                spacing: 10
                                Rectangle {
                                    width: 60
                                    height: 60
                                    radius: 8
                                    clip: true
                                    color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#EEEEEE"
                                    RemoteImage {
                                        id: coverImage
                                        anchors.fill: parent
                                        source: card.cover
                                        fillMode: Image.PreserveAspectCrop
                                        asynchronous: true
                                        visible: status === Image.Ready
                                    }
                                    MaterialIcon { anchors.centerIn: parent; visible: coverImage.status !== Image.Ready; icon: Icons.glyph(0xE3F4); size: 24; color: "#9E9E9E" }
                                }
                                Column {
                                    width: parent.width - 70
                                    spacing: 6
                                    Text {
                                        width: parent.width
                                        text: card.name
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: page.textColor
                                    }
                                    Row {
                                        spacing: 8
                                        Text { text: card.priceText; font.pixelSize: 15; font.weight: Font.Bold; color: page.primary }
                                        Rectangle {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: stock.implicitWidth + 12
                                            height: 20
                                            radius: 10
                                            color: card.available ? Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.15) : "#1AF44336"
                                            Text { id: stock; anchors.centerIn: parent; text: card.stockText; font.pixelSize: 11; color: card.available ? page.primary : "#F44336" }
                                        }
                                    }
                                }
                            }
                            TapHandler { onTapped: vm.openCommodity(card.commodityId) }
                        }
                    }
                }
            }
        }
    }
}
