import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Home

// The drop-down list of notices under the bell: a transparent layer over the window that closes it,
// and the 320-wide panel with the header "系统公告", the rows newest first and "加载更多".
Item {
    id: dropdown

    property var model: null
    // The view's state, safe while the model is not yet (or no longer) set.
    readonly property bool isOpen: model ? model.dropdownOpen : false
    readonly property bool isLoading: model ? model.isLoading : false
    readonly property int noticeCount: model ? model.noticeCount : 0
    readonly property bool hasMore: model ? model.hasMore : false
    readonly property bool loadingMore: model ? model.loadingMore : false
    // The rows' model: it changes only the rows that change, so the list keeps its place.
    readonly property var rows: model ? model.rows : null
    property bool isDark: ShellPalette.dark
    property real bellX: 0
    property real bellY: 0
    // 0 closed, 1 open; drives scale, opacity and the slide together.
    property real progress: 0

    // The popup that holds the panel is shown while this holds.
    readonly property bool shouldShow: isOpen || progress > 0

    onIsOpenChanged: if (isOpen) open()

    function open() {
        closing.stop()
        opening.from = progress
        opening.start()
    }
    function close() {
        opening.stop()
        closing.from = progress
        closing.start()
    }

    NumberAnimation {
        id: opening
        target: dropdown
        property: "progress"
        to: 1
        duration: 250 * (1 - from)
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: closing
        target: dropdown
        property: "progress"
        to: 0
        duration: 250 * from
        easing.type: Easing.OutCubic
        onFinished: dropdown.model.dropdownClosed()
    }

    // A tap anywhere outside the panel closes it.
    MouseArea {
        anchors.fill: parent
        onClicked: dropdown.model.closeDropdown()
        Accessible.role: Accessible.Button
        Accessible.name: "关闭公告列表"
        Accessible.onPressAction: dropdown.model.closeDropdown()
    }

    Item {
        id: panel
        width: 320
        height: Math.min(400, column.implicitHeight)
        x: dropdown.model ? dropdown.model.panelX(dropdown.bellX, dropdown.width) : 0
        y: dropdown.bellY + 50 - (1 - dropdown.progress) * height / 10
        opacity: dropdown.progress
        scale: 0.95 + 0.05 * dropdown.progress
        transformOrigin: Item.TopRight

        Accessible.role: Accessible.Pane
        Accessible.name: "系统公告"

        SoftShadow {
            anchors.fill: parent
            cornerRadius: 16
            verticalOffset: 8
            blur: 24
            color: dropdown.isDark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.15)
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: dropdown.isDark ? "#1E1E2E" : "#FFFFFF"
            border.width: 1
            border.color: dropdown.isDark ? Qt.rgba(1, 1, 1, 0.1) : Qt.rgba(0, 0, 0, 0.06)
        }
        // Taps on the panel stay on the panel.
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            width: parent.width

            Row {
                x: 16
                height: 52
                spacing: 8
                MaterialIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: Icons.glyph(0xE0E5)  // campaign
                    size: 20
                    color: ShellPalette.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "系统公告"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: ShellPalette.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: dropdown.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
            }

            // Loading, the list, or the empty state.
            Item {
                visible: dropdown.isLoading
                width: parent.width
                height: visible ? 80 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    running: parent.visible
                    Accessible.name: "正在加载公告"
                }
            }
            Column {
                visible: !dropdown.isLoading && dropdown.noticeCount === 0
                width: parent.width
                topPadding: 24
                bottomPadding: 24
                spacing: 8
                MaterialIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.glyph(0xE7F5)  // notifications none
                    size: 40
                    color: ShellPalette.textHint
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无公告"
                    font.pixelSize: 14
                    color: ShellPalette.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            ListView {
                id: list
                visible: !dropdown.isLoading && dropdown.noticeCount > 0
                width: parent.width
                height: Math.min(contentHeight, 400 - 53)
                clip: true
                interactive: contentHeight > height
                model: dropdown.rows
                Accessible.role: Accessible.List
                Accessible.name: "公告列表"

                delegate: Column {
                    id: row
                    required property int index
                    required property var noticeId
                    required property string title
                    required property string preview
                    required property string date
                    required property bool important
                    required property bool unread
                    width: list.width

                    Rectangle {
                        visible: row.index > 0
                        width: parent.width - 32
                        x: 16
                        height: 1
                        color: dropdown.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(0, 0, 0, 0.05)
                    }
                    Item {
                        width: parent.width
                        height: rowContent.implicitHeight + 24

                        Rectangle {
                            anchors.fill: parent
                            color: rowHover.hovered ? ShellPalette.withAlpha(ShellPalette.primary, 0.06) : "transparent"
                        }
                        HoverHandler { id: rowHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: dropdown.model.openNotice(row.noticeId) }
                        Accessible.role: Accessible.Button
                        Accessible.name: (row.unread ? "未读公告：" : "公告：") + row.title
                        Accessible.description: row.preview
                        Accessible.onPressAction: dropdown.model.openNotice(row.noticeId)

                        // The read mark: a filled dot while unread, an empty ring once read.
                        Rectangle {
                            x: 16
                            y: 18
                            width: 8
                            height: 8
                            radius: 4
                            color: row.unread ? ShellPalette.primary : "transparent"
                            border.width: row.unread ? 0 : 1
                            border.color: ShellPalette.textHint
                        }
                        Column {
                            id: rowContent
                            x: 34
                            y: 12
                            width: parent.width - x - 40
                            spacing: 4
                            Row {
                                width: parent.width
                                spacing: 6
                                Text {
                                    width: Math.min(implicitWidth, parent.width - (chip.visible ? chip.width + 6 : 0))
                                    text: row.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 14
                                    font.weight: row.unread ? Font.DemiBold : Font.Normal
                                    color: ShellPalette.textPrimary
                                }
                                Rectangle {
                                    id: chip
                                    visible: row.important
                                    width: chipText.implicitWidth + 10
                                    height: chipText.implicitHeight + 4
                                    radius: 4
                                    color: ShellPalette.withAlpha(ShellPalette.error, 0.12)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: "重要"
                                        font.pixelSize: 10
                                        color: ShellPalette.error
                                    }
                                }
                            }
                            Text {
                                width: parent.width
                                text: row.preview
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: ShellPalette.textSecondary
                            }
                            Text {
                                text: row.date
                                font.pixelSize: 11
                                color: ShellPalette.textHint
                            }
                        }
                        MaterialIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            icon: Icons.glyph(0xE5CC)  // chevron right
                            size: 18
                            color: ShellPalette.textHint
                        }
                    }
                }

                footer: Item {
                    visible: dropdown.hasMore
                    width: list.width
                    height: visible ? 44 : 0
                    BusyIndicator {
                        visible: dropdown.loadingMore
                        running: visible
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                    }
                    Text {
                        visible: !dropdown.loadingMore
                        anchors.centerIn: parent
                        text: "加载更多"
                        font.pixelSize: 13
                        color: ShellPalette.primary
                    }
                    TapHandler {
                        enabled: !dropdown.loadingMore
                        onTapped: dropdown.model.loadMore()
                    }
                    Accessible.role: Accessible.Button
                    Accessible.name: dropdown.loadingMore ? "正在加载更多" : "加载更多"
                    Accessible.onPressAction: if (!dropdown.loadingMore) dropdown.model.loadMore()
                }
            }
        }
    }
}
