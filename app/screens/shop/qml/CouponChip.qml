import QtQuick
import Pendrix.Ui
import Pendrix.Shop

// The chip "优惠券" of the shop header, with a red dot while valid coupons exist. It checks the
// coupons once when the shop comes up; a tap clears the dot and opens the coupon page.
Rectangle {
    id: chip

    property bool isDark: ShellPalette.dark

    CouponChipModel {
        id: vm
    }
    Component.onCompleted: if (NavigationService.hasNavigator) vm.startCheck()

    visible: vm.visible
    width: label.implicitWidth + 24
    height: 30
    radius: 15
    color: ShellPalette.withAlpha(ShellPalette.primary, 0.12)
    Accessible.role: Accessible.Button
    Accessible.name: "优惠券"
    Accessible.onPressAction: vm.open()

    Text {
        id: label
        anchors.centerIn: parent
        text: "优惠券"
        font.pixelSize: 13
        color: ShellPalette.primary
    }
    Rectangle {
        visible: vm.hasNewCoupons
        anchors.right: parent.right
        anchors.top: parent.top
        width: 8
        height: 8
        radius: 4
        color: ShellPalette.error
        Accessible.ignored: true
    }
    TapHandler {
        onTapped: vm.open()
    }
}
