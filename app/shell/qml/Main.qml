import QtQuick
import QtQuick.Controls.Material
import Pendrix.Shell

ApplicationWindow {
    id: root
    width: 400
    height: 700
    visible: true
    title: "Larkvale加速"
    Material.theme: Material.Light

    GradientBackground {
        anchors.fill: parent
        Column {
            width: parent.width
            WindowsTitleBar { width: parent.width }
            PageHeader {
                width: parent.width
                title: "节点列表"
                HeaderRefreshButton { loading: false }
                HeaderRefreshButton { loading: true }
            }
            GlassCard {
                width: parent.width
                Column {
                    spacing: 8
                    Row { spacing: 8
                        CountryFlag { nodeName: "香港 01" }
                        CountryFlag { nodeName: "🇯🇵 Tokyo 01" }
                        CountryFlag { nodeName: "美国 洛杉矶" }
                        CountryFlag { nodeName: "Türkiye Istanbul" }
                        CountryFlag { nodeName: "Serbia" }
                        CountryFlag { nodeName: "剩余流量：10GB" }
                        CountryFlag { nodeName: "UK London" }
                        CountryFlag { nodeName: "Brazil" }
                    }
                    Text { text: "玻璃卡片内容 GlassCard"; color: ShellPalette.textPrimary; font.pixelSize: 15 }
                }
            }
            Item { width: 1; height: 12 }
            GradientButton { x: 16; width: parent.width - 32; height: 52; text: "立即连接" }
            Item { width: 1; height: 12 }
            GradientButton { x: 16; width: parent.width - 32; height: 44; text: "加载"; loading: true }
            Row { spacing: 0
                CaptionButton { icon: Icons.minimize; ink: true }
                CaptionButton { icon: Icons.close; isClose: true }
            }
        }
        ShellOverlays { anchors.fill: parent }
        Component.onCompleted: { ShellPalette.dark = false;
            ToastService.showSuccess("签到成功，获得 +1.50 GB 流量")
            SnackBarService.show("无法打开链接")
        }
    }
}
