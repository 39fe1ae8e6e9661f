import QtQuick
import Qt5Compat.GraphicalEffects
import Pendrix.Shell

// The round flag of a node's country, or a neutral globe when the name names no country (or while the
// picture is not ready).
Item {
    id: flag

    property string nodeName
    property real size: 24
    property bool isDark: ShellPalette.dark
    readonly property url source: FlagLookup.assetUrl(nodeName)

    implicitWidth: 24
    implicitHeight: 24

    MaterialIcon {
        anchors.centerIn: parent
        visible: picture.status !== Image.Ready
        icon: Icons.globe
        size: 21.6
        color: flag.isDark ? Qt.rgba(1, 1, 1, 0x8A / 255) : "#9E9E9E"
    }

    Image {
        id: picture
        anchors.fill: parent
        visible: false
        source: flag.source
        sourceSize: Qt.size(48, 48)
        fillMode: Image.PreserveAspectCrop
        smooth: true
        asynchronous: true
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
        antialiasing: true
    }

    OpacityMask {
        anchors.fill: parent
        visible: picture.status === Image.Ready
        source: picture
        maskSource: mask
    }
}
