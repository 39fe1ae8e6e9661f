import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pendrix.Ui
import Pendrix.Shell

// The update dialog's body: the offer with its release notes, the download ring, the downloaded
// installer with its three choices, or the failure. Everything it shows and does comes from its
// `dialog` (the C++ UpdateDialog); the dialog closes itself through the dialog service.
Column {
    id: body

    property int dialogId: 0
    property var dialog: null

    readonly property string stateName: dialog ? dialog.stateName : "info"
    readonly property real progress: dialog ? dialog.progress : 0

    width: parent ? parent.width : 292
    spacing: 16
    // A back press (Escape, the mouse's back button) is the back navigation of this dialog: it closes it
    // only where it may close.
    function back() {
        if (body.dialog)
            body.dialog.back()
    }

    // Title, and the version badge while the update is offered
    Column {
        width: parent.width
        spacing: 8

        Row {
            spacing: 10

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.systemUpdate
                size: 28
                color: ShellPalette.primary
            }
            Text {
                objectName: "updateTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: body.dialog ? body.dialog.title : ""
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: ShellPalette.textPrimary
            }
        }
        Rectangle {
            visible: body.stateName === "info"
            width: badge.implicitWidth + 16
            height: badge.implicitHeight + 6
            radius: height / 2
            color: ShellPalette.withAlpha(ShellPalette.primary, 0.15)

            Text {
                id: badge
                anchors.centerIn: parent
                text: body.dialog ? body.dialog.versionBadge : ""
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: ShellPalette.primary
            }
        }
    }

    // info: the first release-note lines
    Column {
        visible: body.stateName === "info"
        width: parent.width
        spacing: 6

        Repeater {
            model: body.dialog ? body.dialog.noteLines : []
            delegate: Row {
                required property string modelData
                width: parent.width

                Text {
                    id: bullet
                    text: "• "
                    font.pixelSize: 14
                    font.bold: true
                    color: ShellPalette.textPrimary
                }
                Text {
                    width: parent.width - bullet.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: modelData
                    font.pixelSize: 14
                    color: ShellPalette.textSecondary
                }
            }
        }
    }

    // downloading: the progress ring with the percentage in its middle
    Column {
        visible: body.stateName === "downloading"
        width: parent.width
        spacing: 12

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 96
            height: 96

            Canvas {
                id: ring
                anchors.fill: parent
                property real value: body.progress
                property color track: ShellPalette.withAlpha(ShellPalette.primary, 0.15)
                property color fill: ShellPalette.primary
                onValueChanged: requestPaint()
                onTrackChanged: requestPaint()
                onFillChanged: requestPaint()
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    var centre = width / 2
                    var radius = centre - 5
                    ctx.lineWidth = 6
                    ctx.lineCap = "round"
                    ctx.strokeStyle = track
                    ctx.beginPath()
                    ctx.arc(centre, centre, radius, 0, 2 * Math.PI)
                    ctx.stroke()
                    if (value > 0) {
                        ctx.strokeStyle = fill
                        ctx.beginPath()
                        ctx.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * Math.min(value, 1))
                        ctx.stroke()
                    }
                }
            }
            Text {
                objectName: "updatePercent"
                anchors.centerIn: parent
                text: body.dialog ? body.dialog.percentText : "0%"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: ShellPalette.textPrimary
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "请稍候..."
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
    }

    // downloaded (and installing): getting ready
    Column {
        visible: body.stateName === "downloaded" || body.stateName === "installing"
        width: parent.width
        spacing: 12

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
            Material.accent: ShellPalette.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "正在准备安装..."
            font.pixelSize: 14
            color: ShellPalette.textSecondary
        }
    }

    // readyToInstall: the downloaded file
    Column {
        visible: body.stateName === "readyToInstall"
        width: parent.width
        spacing: 8

        MaterialIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Icons.checkCircle
            size: 56
            color: ShellPalette.primary
        }
        Text {
            objectName: "updateFileName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: body.dialog ? body.dialog.downloadedText : ""
            font.pixelSize: 14
            color: ShellPalette.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "请退出应用后手动安装"
            font.pixelSize: 13
            color: ShellPalette.textSecondary
        }
    }

    // error: what went wrong
    Text {
        visible: body.stateName === "error"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: body.dialog ? body.dialog.errorText : ""
        font.pixelSize: 14
        color: ShellPalette.error
    }

    // Buttons of info and error, side by side
    Row {
        anchors.right: parent.right
        spacing: 8
        visible: body.stateName === "info" || body.stateName === "error"

        DialogButton {
            visible: body.stateName === "error" || (body.dialog !== null && body.dialog.canClose)
            label: body.stateName === "error" ? "取消" : "稍后"
            onClicked: body.dialog.later()
        }
        DialogButton {
            readonly property bool offersPage: body.dialog !== null && body.dialog.downloadPageOffered
            label: offersPage ? "前往下载页面" : (body.stateName === "error" ? "重试" : "更新")
            filled: true
            onClicked: offersPage ? body.dialog.openDownloadPage() : body.dialog.update()
        }
    }

    // Buttons of the downloaded installer, stacked
    Column {
        visible: body.stateName === "readyToInstall"
        width: parent.width
        spacing: 8

        DialogButton {
            width: parent.width
            label: "退出并安装"
            filled: true
            onClicked: body.dialog.install()
        }
        DialogButton {
            width: parent.width
            label: "打开所在文件夹"
            outlined: true
            onClicked: body.dialog.reveal()
        }
        DialogButton {
            width: parent.width
            label: "稍后安装"
            onClicked: body.dialog.later()
        }
    }

    // A text button, an outlined one, or a filled one with a bold white label.
    component DialogButton: Rectangle {
        id: button
        property string label
        property bool filled: false
        property bool outlined: false
        signal clicked()

        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.onPressAction: button.clicked()
        implicitWidth: buttonLabel.implicitWidth + 28
        implicitHeight: 40
        radius: 10
        color: filled ? ShellPalette.primary : "transparent"
        border.width: outlined ? 1 : 0
        border.color: ShellPalette.primary
        opacity: tap.pressed ? 0.8 : 1.0

        Text {
            id: buttonLabel
            anchors.centerIn: parent
            text: button.label
            font.pixelSize: 14
            font.bold: button.filled
            color: button.filled ? "#FFFFFF" : (button.outlined ? ShellPalette.primary : ShellPalette.textHint)
        }
        TapHandler {
            id: tap
            onTapped: button.clicked()
        }
    }
}
