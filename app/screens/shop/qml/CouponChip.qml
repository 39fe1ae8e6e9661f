import QtQuick
import Pendrix.Ui
import Pendrix.Shop

// The chip "优惠券" of the shop header, with a red dot while valid coupons exist. Give it the
// shop's CouponChipModel.
Rectangle {
    id: chip

    required property var model
    property bool isDark: ShellPalette.dark

    visible: model.visible
    width: label.implicitWidth + 24
    height: 30
    radius: 15
    color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
    Accessible.role: Accessible.Button
    Accessible.name: "优惠券"
    Accessible.onPressAction: chip.model.open()

    Text {
        id: label
        anchors.centerIn: parent
        text: "优惠券"
        font.pixelSize: 13
        color: ShellPalette.primary
    }
    Rectangle {
        visible: chip.model.hasNewCoupons
        anchors.right: parent.right
        anchors.top: parent.top
        width: 8
        height: 8
        radius: 4
        color: ShellPalette.error
        Accessible.ignored: true
    }
    TapHandler {
        onTapped: chip.model.open()
    }
}
