import QtQuick
import Pendrix.Ui

// The round flag of a node's country, or a neutral globe when the name names no country (or when its
// picture cannot be read).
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
        visible: !picture.ready
        icon: Icons.globe
        size: 21.6
        color: flag.isDark ? Qt.rgba(1, 1, 1, 0x8A / 255) : "#9E9E9E"
    }

    FlagImage {
        id: picture
        anchors.fill: parent
        source: flag.source
    }
}
