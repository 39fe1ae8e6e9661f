import QtQuick
import QtQuick.Controls
import Pendrix.Ui
import Pendrix.Home

// The notice bell with its unread badge; a press opens or closes the drop-down list of notices, which
// lies over the whole window in the overlay layer.
Item {
    id: bell

    readonly property bool isDark: ShellPalette.dark
    readonly property alias model: vm

    implicitWidth: 40
    implicitHeight: 40

    NoticeButtonModel { id: vm }
    Component.onCompleted: vm.start()

    Connections {
        target: vm
        function onCloseRequested() { panel.close() }
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: hover.hovered ? ShellPalette.withAlpha(ShellPalette.textSecondary, 0.12) : "transparent"
    }

    MaterialIcon {
        anchors.centerIn: parent
        icon: vm.dropdownOpen ? Icons.glyph(0xE7F7) : Icons.glyph(0xE7F4)  // notifications active / notifications
        size: 24
        color: vm.hasUnread ? ShellPalette.primary : ShellPalette.textSecondary
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: bell.toggle() }

    Accessible.role: Accessible.Button
    Accessible.name: vm.hasUnread ? "系统公告（有未读）" : "系统公告"
    Accessible.onPressAction: bell.toggle()

    function toggle() {
        if (!vm.dropdownOpen) {
            const corner = bell.mapToItem(null, 0, 0)
            panel.bellX = corner.x
            panel.bellY = corner.y
        }
        vm.toggleDropdown()
    }

    // The unread badge, 2 outside the bell's top-right corner, pulsing between 0.9 and 1.1.
    Item {
        id: badge
        visible: vm.showBadge
        width: 10
        height: 10
        x: bell.width - width + 2
        y: -2

        SoftShadow {
            anchors.fill: parent
            cornerRadius: 5
            blur: 6
            color: ShellPalette.withAlpha(ShellPalette.error, 0.5)
        }
        Rectangle {
            anchors.fill: parent
            radius: 5
            color: ShellPalette.error
        }
        SequentialAnimation on scale {
            running: badge.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.9; to: 1.1; duration: 1500; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1.1; to: 0.9; duration: 1500; easing.type: Easing.InOutQuad }
        }
    }

    // A back press closes the open drop-down before anything else.
    BackHandler {
        active: vm.dropdownOpen
        onPressed: vm.closeDropdown()
    }

    // The drop-down lies over the whole window, in the window's overlay layer.
    Popup {
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        padding: 0
        background: null
        modal: false
        dim: false
        closePolicy: Popup.NoAutoClose
        enter: null
        exit: null
        visible: panel.shouldShow
        contentItem: NoticeDropdownPanel {
            id: panel
            model: vm
            isDark: bell.isDark
        }
    }
}
