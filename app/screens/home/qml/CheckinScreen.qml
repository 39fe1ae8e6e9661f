import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Home

// The check-in page "签到": the daily check-in and the lucky check-in, whose result the lucky wheel
// reveals in place of the content.
WindowChrome {
    id: page

    readonly property color textColor: isDark ? "#FFFFFF" : "#DD000000"
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"

    isDark: ShellPalette.dark
    Accessible.name: "签到"

    CheckinScreenModel {
        id: vm
    }

    // A coloured note: icon and text on a light tint.
    component Note: Rectangle {
        property color tint
        property string glyph
        property alias text: noteText.text
        width: parent ? parent.width - 40 : 0
        x: 20
        height: noteText.implicitHeight + 24
        radius: 12
        color: ShellPalette.withAlpha(tint, 0.12)
        border.width: 1
        border.color: ShellPalette.withAlpha(tint, 0.3)
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        MaterialIcon {
            id: noteIcon
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: glyph
            size: 20
            color: tint
        }
        Text {
            id: noteText
            anchors.left: noteIcon.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: page.textColor
        }
    }

    // A full-width button; grey while disabled, a small white spinner while busy.
    component WideButton: Rectangle {
        id: wide
        property color tint
        property bool busy: false
        property bool active: true
        property alias label: wideText.text
        signal clicked()
        width: parent ? parent.width : 0
        height: 48
        radius: 12
        color: active ? tint : "#BDBDBD"
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: if (active) wide.clicked()
        BusyIndicator {
            anchors.centerIn: parent
            visible: wide.busy
            running: visible
            width: 22
            height: 22
            padding: 0
            Material.accent: "#FFFFFF"
        }
        Text {
            id: wideText
            anchors.centerIn: parent
            visible: !wide.busy
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: "#FFFFFF"
        }
        TapHandler {
            enabled: wide.active
            onTapped: wide.clicked()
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
            title: "签到"
            isDark: page.isDark
            backHandler: function() { vm.back() }
        }

        Loader {
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            active: vm.wheelShown
            sourceComponent: LuckyWheelDialog {
                labels: vm.wheelLabels
                realIndex: vm.realIndex
                traffic: vm.wheelTraffic
                isDark: page.isDark
                onFinished: vm.wheelFinished()
            }
        }

        Flickable {
            id: flick
            visible: !vm.wheelShown
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: column
                width: flick.width
                topPadding: 12
                spacing: 12

                Note {
                    visible: vm.hasOutcome
                    tint: vm.outcomeSuccess ? ShellPalette.primary : "#F44336"
                    glyph: vm.outcomeSuccess ? Icons.checkCircle : Icons.glyph(0xE000)  // error
                    text: vm.outcomeText
                }
                Note {
                    visible: vm.showCheckedInNote
                    tint: "#FF9800"
                    glyph: Icons.glyph(0xE614)  // event_available
                    text: "您今天已经签到过了，明天再来吧！"
                }
                Note {
                    visible: vm.showRuleNote
                    tint: "#FFC107"
                    glyph: Icons.info
                    text: "每天只能签到一次，普通签到和运气签到二选一"
                }

                // Daily check-in
                GlassCard {
                    width: parent.width
                    horizontalMargin: 20
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 14
                        Row {
                            spacing: 12
                            Rectangle {
                                width: 44
                                height: 44
                                radius: 12
                                color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    icon: Icons.glyph(0xE614)
                                    size: 24
                                    color: ShellPalette.primary
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text { text: "每日签到"; font.pixelSize: 17; font.weight: Font.Bold; color: page.textColor }
                                Text { text: vm.dailySubtitle; font.pixelSize: 13; color: page.secondaryText }
                            }
                        }
                        WideButton {
                            tint: ShellPalette.primary
                            busy: vm.isDailyRunning
                            active: vm.controlsEnabled
                            label: vm.dailyButtonText
                            onClicked: vm.startDailyCheckin()
                        }
                    }
                }

                Item { width: 1; height: 8; visible: vm.luckyAvailable }

                // Lucky check-in
                GlassCard {
                    visible: vm.luckyAvailable
                    width: parent.width
                    horizontalMargin: 20
                    isDark: page.isDark
                    Column {
                        width: parent.width
                        spacing: 14
                        Row {
                            spacing: 12
                            Rectangle {
                                width: 44
                                height: 44
                                radius: 12
                                color: ShellPalette.withAlpha(ShellPalette.decorPurple, 0.15)
                                Text { anchors.centerIn: parent; text: "🎰"; font.pixelSize: 22 }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text { text: "运气签到"; font.pixelSize: 17; font.weight: Font.Bold; color: page.textColor }
                                Text { text: "输入流量，获得 -100% ~ +100% 随机结果"; font.pixelSize: 13; color: page.secondaryText }
                            }
                        }
                        Rectangle {
                            width: parent.width
                            height: warnText.implicitHeight + 20
                            radius: 10
                            color: ShellPalette.withAlpha("#FF9800", 0.12)
                            Accessible.role: Accessible.StaticText
                            Accessible.name: warnText.text
                            MaterialIcon {
                                id: warnIcon
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                icon: Icons.warningAmber
                                size: 18
                                color: "#FF9800"
                            }
                            Text {
                                id: warnText
                                anchors.left: warnIcon.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                wrapMode: Text.Wrap
                                text: "运气签到可能会扣除流量，请谨慎操作！"
                                font.pixelSize: 13
                                color: "#E65100"
                            }
                        }
                        Text {
                            text: vm.remainingText
                            font.pixelSize: 13
                            color: page.secondaryText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Row {
                            width: parent.width
                            spacing: 12
                            TextField {
                                id: amountField
                                width: parent.width - unitBox.width - 12
                                height: 44
                                enabled: vm.controlsEnabled
                                placeholderText: "输入流量数值"
                                inputMethodHints: Qt.ImhFormattedNumbersOnly
                                text: vm.amount
                                onTextEdited: vm.amount = text
                                Accessible.name: "输入流量数值"
                            }
                            Rectangle {
                                id: unitBox
                                width: 104
                                height: 44
                                radius: 12
                                color: page.isDark ? Qt.rgba(1, 1, 1, 0.08) : "#F1F1F5"
                                Rectangle {
                                    id: highlight
                                    y: 4
                                    width: 48
                                    height: 36
                                    radius: 10
                                    color: ShellPalette.decorPurple
                                    x: vm.unit === "GB" ? 4 : 52
                                    Behavior on x {
                                        NumberAnimation { duration: 150; easing.type: Easing.OutCubic }
                                    }
                                }
                                Repeater {
                                    model: ["GB", "MB"]
                                    delegate: Item {
                                        required property string modelData
                                        required property int index
                                        x: 4 + index * 48
                                        y: 4
                                        width: 48
                                        height: 36
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.name: modelData
                                        Accessible.checked: vm.unit === modelData
                                        Accessible.onPressAction: vm.selectUnit(modelData)
                                        Accessible.onToggleAction: vm.selectUnit(modelData)
                                        Text {
                                            anchors.centerIn: parent
                                            text: modelData
                                            font.pixelSize: 14
                                            font.weight: Font.DemiBold
                                            color: vm.unit === modelData ? "#FFFFFF" : "#9E9E9E"
                                        }
                                        TapHandler { onTapped: vm.selectUnit(modelData) }
                                    }
                                }
                            }
                        }
                        WideButton {
                            tint: ShellPalette.decorPurple
                            busy: vm.isLuckyRunning
                            active: vm.controlsEnabled
                            label: vm.luckyButtonText
                            onClicked: vm.startLuckyCheckin()
                        }
                    }
                }
            }
        }
    }
}
