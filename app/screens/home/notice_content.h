#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace app {

// The body of a notice split into blocks that the view lays out one under the other: paragraphs as
// rich text that we write ourselves from the notice's text (every character escaped; bold, italic,
// code and links kept, links only with http or https), and images that open the preview. A content
// with a tag-like "<...>" is read as HTML, any other as Markdown, by Qt's own readers. A content past
// RichTextLimit's bounds is not read: it becomes one plain text block, cut.
class NoticeContent {
public:
    // Blocks: {kind: "text", html, heading (0-6), quote, code}, {kind: "text", plain: true, text} or
    // {kind: "image", url, width, height}.
    static QList<QVariantMap> blocks(const QString& content, const QColor& linkColor);
    static bool isHtml(const QString& content);
    // Whether a link may reach the URL opener: http and https only.
    static bool isAllowedLink(const QString& url);
};

}  // namespace app
