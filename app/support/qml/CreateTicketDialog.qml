import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Support

// The page "创建工单" ("/create-ticket"): subject, priority (V2Board-style panels), description and
// the submit button. It closes with true after the panel created the ticket.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color fieldColor: isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.95)

    isDark: ShellPalette.dark
    Accessible.name: "创建工单"

    CreateTicketDialogModel {
        id: vm
    }

    component Label_: Text {
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: page.textColor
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
            title: "创建工单"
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
            contentHeight: column.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                x: 24
                y: 16
                width: flick.width - 48
                spacing: 12

                Label_ { text: "工单主题" }
                TextField {
                    objectName: "subjectField"
                    width: parent.width
                    placeholderText: "请输入工单主题"
                    Accessible.name: "工单主题"
                    text: vm.subject
                    onTextEdited: vm.subject = text
                    color: page.textColor
                    placeholderTextColor: page.secondaryText
                    background: Rectangle {
                        radius: 12
                        color: page.fieldColor
                        border.width: 1
                        border.color: ShellPalette.withAlpha("#9E9E9E", 0.3)
                    }
                    leftPadding: 14
                    rightPadding: 14
                }

                Label_ {
                    visible: vm.showsLevel
                    text: "优先级"
                }
                Row {
                    visible: vm.showsLevel
                    spacing: 10
                    Repeater {
                        model: [0, 1, 2]
                        delegate: Rectangle {
                            id: levelChip
                            required property int modelData
                            readonly property bool selected: vm.level === modelData
                            readonly property color tint: vm.levelColor(modelData)
                            width: 64
                            height: 34
                            radius: 10
                            color: selected ? ShellPalette.withAlpha(tint, 0.15) : page.fieldColor
                            border.width: selected ? 1.5 : 1
                            border.color: selected ? tint : ShellPalette.withAlpha("#9E9E9E", 0.3)
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: vm.levelLabel(modelData)
                            Accessible.checkable: true
                            Accessible.checked: selected
                            Accessible.onPressAction: vm.level = modelData
                            Accessible.onToggleAction: vm.level = modelData
                            // Reached with Tab, chosen with Space or Enter.
                            activeFocusOnTab: true
                            Keys.onPressed: (event) => {
                                if (event.key === Qt.Key_Space || event.key === Qt.Key_Return
                                        || event.key === Qt.Key_Enter) {
                                    vm.level = modelData
                                    event.accepted = true
                                }
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -3
                                radius: parent.radius + 3
                                color: "transparent"
                                border.width: 2
                                border.color: ShellPalette.primary
                                visible: levelChip.activeFocus
                            }
                            Text {
                                anchors.centerIn: parent
                                text: vm.levelLabel(levelChip.modelData)
                                font.pixelSize: 14
                                font.weight: levelChip.selected ? Font.Bold : Font.Normal
                                color: levelChip.selected ? levelChip.tint : page.secondaryText
                            }
                            TapHandler {
                                onTapped: vm.level = levelChip.modelData
                            }
                        }
                    }
                }

                Label_ { text: "问题描述" }
                TextArea {
                    id: description
                    objectName: "descriptionField"
                    width: parent.width
                    // Up to eight lines before it scrolls with the page.
                    height: Math.min(Math.max(implicitHeight, 4 * 20 + topPadding + bottomPadding),
                                     8 * 20 + topPadding + bottomPadding)
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    placeholderText: "请详细描述您遇到的问题..."
                    Accessible.name: "问题描述"
                    // Tab moves on to the next control rather than typing a tab character; Shift+Tab
                    // goes back.
                    Keys.onTabPressed: (event) => {
                        description.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        event.accepted = true
                    }
                    Keys.onBacktabPressed: (event) => {
                        description.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        event.accepted = true
                    }
                    text: vm.message
                    onTextChanged: if (text !== vm.message) vm.message = text
                    color: page.textColor
                    placeholderTextColor: page.secondaryText
                    font.pixelSize: 14
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle {
                        radius: 12
                        color: page.fieldColor
                        border.width: 1
                        border.color: ShellPalette.withAlpha("#9E9E9E", 0.3)
                    }
                }

                Item { width: 1; height: 8 }

                GradientButton {
                    objectName: "submitButton"
                    width: parent.width
                    text: vm.isSubmitting ? "提交中..." : "提交工单"
                    enabled: !vm.isSubmitting
                    opacity: enabled ? 1 : 0.6
                    isDark: page.isDark
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: vm.startSubmit()
                }
            }
        }
    }
}
