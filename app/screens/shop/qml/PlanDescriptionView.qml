import QtQuick
import Pendrix.Ui

// A plan's description in the purchase sheet: plain text, Markdown blocks (links shown, inert) or
// feature rows with a supported or unsupported mark.
Column {
    id: view

    // PlanDescription::viewOf: {kind, text, blocks, rows}
    property var description: ({})
    property bool isDark: ShellPalette.dark
    readonly property color secondaryText: isDark ? Qt.rgba(1, 1, 1, 0.6) : "#757575"
    readonly property color bodyText: isDark ? Qt.rgba(1, 1, 1, 0.8) : "#424242"
    readonly property color mainText: isDark ? "#FFFFFF" : "#DD000000"

    spacing: 0

    Text {
        width: parent.width
        visible: view.description.kind === "text" || view.description.kind === "html"
        text: view.description.text !== undefined ? view.description.text : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        color: view.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Repeater {
        model: view.description.kind === "markdown" ? view.description.blocks : []
        delegate: Text {
            required property var modelData
            width: view.width
            bottomPadding: 6
            text: modelData.plain === true ? modelData.text : modelData.html
            textFormat: modelData.plain === true ? Text.PlainText : Text.RichText
            wrapMode: Text.Wrap
            font.pixelSize: modelData.kind !== "heading" ? 14 : (modelData.level === 1 ? 18 : modelData.level === 2 ? 16 : 15)
            font.weight: modelData.kind !== "heading" ? Font.Normal : (modelData.level <= 2 ? Font.Bold : Font.DemiBold)
            color: modelData.kind === "heading" ? view.mainText : view.bodyText
            Accessible.role: modelData.kind === "heading" ? Accessible.Heading : Accessible.StaticText
            Accessible.name: modelData.plain === true ? text : text.replace(/<[^>]*>/g, "")
        }
    }

    Repeater {
        model: view.description.kind === "json" ? view.description.rows : []
        delegate: Row {
            required property var modelData
            width: view.width
            spacing: 8
            bottomPadding: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: (modelData.support ? "支持 " : "不支持 ") + modelData.feature
            MaterialIcon {
                icon: Icons.glyph(parent.modelData.support ? 0xE86C : 0xE5C9)  // check_circle, cancel
                size: 18
                color: parent.modelData.support ? ShellPalette.primary : Qt.rgba(0.94, 0.27, 0.27, 0.7)
            }
            Text {
                width: view.width - 26
                text: parent.modelData.feature
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: view.bodyText
            }
        }
    }

    // A feature list past the bound of rows ends with "…".
    Text {
        visible: view.description.kind === "json" && view.description.text !== undefined
        text: visible ? view.description.text : ""
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: view.bodyText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
