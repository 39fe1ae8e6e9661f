import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui

// One row of a settings card: a leading icon in a rounded square, the title above a grey subtitle,
// and either a chevron (the whole row reacts to a tap) or a switch (only the switch reacts).
Item {
    id: row

    property string title
    property string subtitle
    property string icon
    property color iconColor: ShellPalette.primary
    // A red (danger) row colours its title as well.
    property color titleColor: isDark ? "#FFFFFF" : "#DD000000"
    property bool isDark: ShellPalette.dark
    // A switch row shows `checked` and reports a flip through toggled(); others show a chevron.
    property bool hasSwitch: false
    property bool checked: false

    signal tapped()
    signal toggled(bool value)

    implicitHeight: 72

    Accessible.role: hasSwitch ? Accessible.Grouping : Accessible.Button
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.onPressAction: if (!row.hasSwitch) row.tapped()

    TapHandler {
        enabled: !row.hasSwitch
        onTapped: row.tapped()
    }

    Rectangle {
        id: iconBox
        width: 40
        height: 40
        radius: 12
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        color: ShellPalette.withAlpha(row.iconColor, row.isDark ? 0.2 : 0.12)
        MaterialIcon {
            anchors.centerIn: parent
            size: 22
            icon: row.icon
            color: row.iconColor
        }
    }

    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 14
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: row.title
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.Medium
            color: row.titleColor
        }
        Text {
            width: parent.width
            text: row.subtitle
            elide: Text.ElideRight
            font.pixelSize: 13
            color: row.isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
        }
    }

    Item {
        id: trailing
        width: row.hasSwitch ? toggle.width : 24
        height: parent.height
        anchors.right: parent.right
        anchors.rightMargin: 12

        MaterialIcon {
            visible: !row.hasSwitch
            anchors.centerIn: parent
            size: 22
            icon: Icons.glyph(0xE5CC)  // chevron right
            color: row.isDark ? Qt.rgba(1, 1, 1, 0.4) : "#BDBDBD"
        }
        Switch {
            id: toggle
            visible: row.hasSwitch
            anchors.verticalCenter: parent.verticalCenter
            padding: 0
            checked: row.checked
            Material.accent: ShellPalette.primary
            Accessible.name: row.title
            // Drawn here: the style's thumb needs a shader effect that the software renderer does
            // not draw, which left the switch without its thumb.
            indicator: Rectangle {
                implicitWidth: 40
                implicitHeight: 24
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? ShellPalette.primary
                                      : (row.isDark ? Qt.rgba(1, 1, 1, 0.15) : ShellPalette.withAlpha("#9E9E9E", 0.35))
                Rectangle {
                    width: parent.height - 6
                    height: width
                    radius: width / 2
                    y: 3
                    x: toggle.checked ? parent.width - width - 3 : 3
                    color: "#FFFFFF"
                    border.width: 1
                    border.color: Qt.rgba(0, 0, 0, 0.08)
                    Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
            }
            onToggled: {
                row.toggled(checked)
                checked = Qt.binding(function() { return row.checked })
            }
        }
    }
}
