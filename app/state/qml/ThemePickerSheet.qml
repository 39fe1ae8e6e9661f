import QtQuick
import Pendrix.Ui
import Pendrix.State

// The bottom sheet in which the user chooses the app's colours: a preset, the configuration's own
// colours (advanced theme sections only) or an own colour. Shown as a bottom sheet body of the dialog
// service; every choice closes it.
Column {
    id: sheet

    property int dialogId: 0
    property bool isDark: ShellPalette.dark
    // The window's safe-area inset at the bottom.
    property real bottomInset: 0

    readonly property var colors: ThemeProvider.colors
    readonly property color primaryInForce: colors.primary
    readonly property color labelColor: colors.darkTextSecondary

    width: parent ? parent.width : 360
    spacing: 0

    ThemePicker {
        id: picker
        dialogId: sheet.dialogId
    }

    Item {
        width: parent.width
        height: Math.max(title.implicitHeight, closeIcon.implicitHeight)

        Text {
            id: title
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: "主题配色"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: sheet.isDark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
        }
        MaterialIcon {
            id: closeIcon
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.close
            color: sheet.isDark ? Qt.rgba(1, 1, 1, 0.54) : "#9E9E9E"
            Accessible.role: Accessible.Button
            Accessible.name: "关闭"
            Accessible.onPressAction: picker.close()
            TapHandler {
                onTapped: picker.close()
            }
        }
    }

    Item { width: 1; height: 20 }

    Flow {
        width: parent.width
        spacing: 12

        ThemeTile {
            visible: ThemeProvider.isAdvanced
            label: "系统预设"
            selected: ThemeProvider.configColorsSelected
            gradientColors: [sheet.primaryInForce, ShellPalette.withAlpha(sheet.primaryInForce, 0.7)]
            glowColor: sheet.primaryInForce
            idleIcon: Icons.glyph(0xE65F)
            idleIconColor: "#FFFFFF"
            onChosen: {
                ThemeProvider.resetToConfigColors()
                picker.close()
            }
        }

        Repeater {
            model: ThemeProvider.presets
            delegate: ThemeTile {
                required property var modelData
                visible: !ThemeProvider.isAdvanced || modelData.id !== "default"
                label: modelData.name
                circleColor: modelData.color
                glowColor: modelData.color
                selected: ThemeProvider.currentPresetId === modelData.id && !ThemeProvider.isCustomSelected
                onChosen: {
                    ThemeProvider.selectPresetById(modelData.id)
                    picker.close()
                }
            }
        }

        ThemeTile {
            label: "自定义"
            selected: ThemeProvider.isCustomSelected
            circleColor: selected ? ThemeProvider.customColor : "transparent"
            glowColor: ThemeProvider.customColor
            gradientColors: selected ? [] : ["#4DF44336", "#4DFF9800", "#4DFFEB3B", "#4D4CAF50", "#4D2196F3", "#4D9C27B0"]
            idleRing: ShellPalette.withAlpha("#9E9E9E", 0.5)
            idleIcon: Icons.glyph(0xE40A)
            idleIconColor: ShellPalette.withAlpha("#9E9E9E", 0.7)
            onChosen: picker.openCustomColorPage()
        }
    }

    Item { width: 1; height: sheet.bottomInset + 10 }

    // One choice: a circle of 48 with its label below it.
    component ThemeTile: Item {
        id: tile

        property string label
        property bool selected: false
        property color circleColor: "transparent"
        property var gradientColors: []
        property color glowColor: "transparent"
        property color idleRing: "transparent"
        property string idleIcon
        property color idleIconColor: "#FFFFFF"
        signal chosen()

        Accessible.role: Accessible.Button
        Accessible.name: tile.label
        Accessible.onPressAction: tile.chosen()

        width: 72
        height: 48 + 6 + tileLabel.implicitHeight

        SoftShadow {
            visible: tile.selected
            anchors.fill: circle
            cornerRadius: 24
            blur: 12
            spread: 2
            color: ShellPalette.withAlpha(tile.glowColor, 0.4)
        }

        Rectangle {
            id: circle
            width: 48
            height: 48
            radius: 24
            anchors.horizontalCenter: parent.horizontalCenter
            color: tile.circleColor

            GradientFill {
                visible: tile.gradientColors.length > 1
                anchors.fill: parent
                radius: 24
                colors: tile.gradientColors
            }

            MaterialIcon {
                anchors.centerIn: parent
                visible: tile.selected || tile.idleIcon.length > 0
                icon: tile.selected ? Icons.check : tile.idleIcon
                size: tile.selected ? 24 : 22
                color: tile.selected ? "#FFFFFF" : tile.idleIconColor
            }

            // The ring, above the fill.
            Rectangle {
                anchors.fill: parent
                radius: 24
                color: "transparent"
                border.width: 3
                border.color: tile.selected ? "#FFFFFF" : tile.idleRing
            }
        }

        Text {
            id: tileLabel
            anchors.top: circle.bottom
            anchors.topMargin: 6
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: tile.selected ? Font.DemiBold : Font.Normal
            color: tile.selected ? sheet.primaryInForce : sheet.labelColor
        }

        TapHandler {
            onTapped: tile.chosen()
        }
    }
}
