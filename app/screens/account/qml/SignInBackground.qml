import QtQuick
import Pendrix.Ui
import Pendrix.State

// The background of the sign-in pages: the theme's gradient with soft coloured glows over it.
Item {
    id: background

    property bool isDark: ShellPalette.dark

    clip: true

    // Dark: diagonal through background, surface and surface variant.
    GradientFill {
        anchors.fill: parent
        visible: background.isDark
        colors: [ThemeProvider.colors["darkBackground"], ThemeProvider.colors["darkSurface"],
                 ThemeProvider.colors["darkSurfaceVariant"]]
    }
    // Light: top to bottom through background, surface variant and surface.
    Rectangle {
        anchors.fill: parent
        visible: !background.isDark
        gradient: Gradient {
            GradientStop { position: 0.0; color: ThemeProvider.colors["lightBackground"] }
            GradientStop { position: 0.5; color: ThemeProvider.colors["lightSurfaceVariant"] }
            GradientStop { position: 1.0; color: ThemeProvider.colors["lightSurface"] }
        }
    }

    Item {
        anchors.fill: parent
        visible: background.isDark

        GradientFill {
            radial: true
            width: 400; height: 400
            x: -100; y: -100
            colors: [ShellPalette.withAlpha(ShellPalette.decorPurple, 0.3),
                     ShellPalette.withAlpha(ShellPalette.decorPurple, 0.1), "transparent"]
        }
        GradientFill {
            radial: true
            width: 350; height: 350
            x: background.width + 150 - width; y: 0.3 * background.height
            colors: [ShellPalette.withAlpha(ShellPalette.decorCyan, 0.25),
                     ShellPalette.withAlpha(ShellPalette.decorBlue, 0.1), "transparent"]
        }
        GradientFill {
            radial: true
            width: 300; height: 300
            x: 0.2 * background.width; y: background.height + 100 - height
            colors: [ShellPalette.withAlpha(ShellPalette.decorPink, 0.2),
                     ShellPalette.withAlpha(ShellPalette.decorPink, 0.1), "transparent"]
        }
    }

    Item {
        anchors.fill: parent
        visible: !background.isDark

        GradientFill {
            radial: true
            width: 300; height: 300
            x: background.width + 80 - width; y: -80
            colors: [ShellPalette.withAlpha(ShellPalette.primary, 0.15),
                     ShellPalette.withAlpha(ShellPalette.primary, 0.05), "transparent"]
        }
        GradientFill {
            radial: true
            width: 350; height: 350
            x: -100; y: background.height + 100 - height
            colors: [ShellPalette.withAlpha(ShellPalette.decorBlue, 0.1),
                     ShellPalette.withAlpha(ShellPalette.decorBlue, 0.05), "transparent"]
        }
    }
}
