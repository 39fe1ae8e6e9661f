import QtQuick
import Pendrix.Ui

// The page background: a diagonal gradient of the theme with soft coloured circles over it, and the
// page on top. `intensity` (0..1) scales the circles.
Item {
    id: background

    default property alias content: contentHolder.data
    property real intensity: 1.0
    property bool isDark: ShellPalette.dark
    readonly property real level: Math.max(0, Math.min(1, intensity))

    clip: true

    GradientFill {
        anchors.fill: parent
        colors: ShellPalette.backgroundGradient
    }

    // Dark: purple top left, cyan right, pink bottom, a faint primary glow in the middle.
    Item {
        anchors.fill: parent
        visible: background.isDark

        GradientFill {
            radial: true
            width: 500; height: 500
            x: -150; y: -150
            colors: [ShellPalette.withAlpha(ShellPalette.decorPurple, 0.4 * background.level),
                     ShellPalette.withAlpha(ShellPalette.decorPurpleLight, 0.15 * background.level), "transparent"]
        }
        GradientFill {
            radial: true
            width: 450; height: 450
            x: background.width + 180 - width; y: 0.25 * background.height
            colors: [ShellPalette.withAlpha(ShellPalette.decorCyan, 0.35 * background.level),
                     ShellPalette.withAlpha(ShellPalette.decorBlue, 0.15 * background.level), "transparent"]
        }
        GradientFill {
            radial: true
            width: 400; height: 400
            x: 0.15 * background.width; y: background.height + 150 - height
            colors: [ShellPalette.withAlpha(ShellPalette.decorPink, 0.3 * background.level),
                     ShellPalette.withAlpha(ShellPalette.decorPinkLight, 0.12 * background.level), "transparent"]
        }
        GradientFill {
            radial: true
            width: 300; height: 300
            x: 0.3 * background.width; y: 0.5 * background.height
            colors: [ShellPalette.withAlpha(ShellPalette.primary, 0.15 * background.level),
                     ShellPalette.withAlpha(ShellPalette.primary, 0.05 * background.level), "transparent"]
        }
    }

    // Light: primary top right, blue bottom left, purple bottom right.
    Item {
        anchors.fill: parent
        visible: !background.isDark

        GradientFill {
            radial: true
            width: 400; height: 400
            x: background.width + 120 - width; y: -120
            colors: [ShellPalette.withAlpha(ShellPalette.primary, 0.2 * background.level),
                     ShellPalette.withAlpha(ShellPalette.primary, 0.08 * background.level), "transparent"]
        }
        GradientFill {
            radial: true
            width: 450; height: 450
            x: -150; y: background.height + 150 - height
            colors: [ShellPalette.withAlpha(ShellPalette.decorBlue, 0.15 * background.level),
                     ShellPalette.withAlpha(ShellPalette.decorBlueLight, 0.08 * background.level), "transparent"]
        }
        GradientFill {
            radial: true
            width: 250; height: 250
            x: background.width + 80 - width; y: background.height - 0.2 * background.height - height
            colors: [ShellPalette.withAlpha(ShellPalette.decorPurpleLight, 0.1 * background.level),
                     ShellPalette.withAlpha(ShellPalette.decorPurpleLight, 0.05 * background.level), "transparent"]
        }
    }

    Item {
        id: contentHolder
        anchors.fill: parent
    }
}
