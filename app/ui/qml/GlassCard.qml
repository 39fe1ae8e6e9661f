import QtQuick
import Pendrix.Ui

// A translucent card with a faint edge and a soft shadow. Its height follows its content.
Item {
    id: card

    default property alias content: inner.data
    property real padding: 16
    property real horizontalMargin: 16
    property real verticalMargin: 8
    property bool isDark: ShellPalette.dark
    property color shadowTint: ShellPalette.decorPurple

    implicitWidth: inner.childrenRect.width + 2 * (padding + horizontalMargin)
    implicitHeight: inner.childrenRect.height + 2 * (padding + verticalMargin)

    SoftShadow {
        anchors.fill: surface
        cornerRadius: surface.radius
        verticalOffset: 4
        blur: card.isDark ? 20 : 12
        color: card.isDark ? ShellPalette.withAlpha(card.shadowTint, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        anchors.leftMargin: card.horizontalMargin
        anchors.rightMargin: card.horizontalMargin
        anchors.topMargin: card.verticalMargin
        anchors.bottomMargin: card.verticalMargin
        radius: 16
        color: card.isDark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.95)
        border.width: 1
        border.color: card.isDark ? Qt.rgba(1, 1, 1, 0.12) : ShellPalette.withAlpha("#9E9E9E", 0.08)
    }

    Item {
        id: inner
        anchors.fill: surface
        anchors.margins: card.padding
    }
}
