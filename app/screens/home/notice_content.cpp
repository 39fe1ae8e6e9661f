/*
 * Turns the text of a notice into a flat list of blocks for the view. `blocks` picks the reader
 * with `isHtml`, walks the resulting document fragment by fragment and collects the markup that
 * `fragmentHtml` writes until an image or the end of a paragraph closes it as a text block. The
 * reader's own HTML is never passed on, so what reaches the view as rich text is limited to the
 * tags written here. `isAllowedLink` is the one test for both link targets and image sources.
 */
#include "notice_content.h"

#include "ui/rich_text_limit.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

namespace app {

namespace {

// Takes the markup as already escaped and adds the layout facts that Qt keeps on the paragraph.
// Pieces of a paragraph split by an image each get the same heading, quote and code values.
QVariantMap textBlock(const QString& html, const QTextBlock& block)
{
    const QTextBlockFormat format = block.blockFormat();
    return {{QStringLiteral("kind"), QStringLiteral("text")},
            {QStringLiteral("html"), html},
            {QStringLiteral("heading"), format.headingLevel()},
            {QStringLiteral("quote"), format.hasProperty(QTextFormat::BlockQuoteLevel) && format.intProperty(QTextFormat::BlockQuoteLevel) > 0},
            {QStringLiteral("code"), format.hasProperty(QTextFormat::BlockCodeFence) || block.charFormat().fontFixedPitch()}};
}

// Escapes first and wraps afterwards, so the tags added here stay tags while those in the text do
// not. Wrapping runs from the inside out: a bold italic "a<b" becomes <i><b>a&lt;b</b></i>.
QString fragmentHtml(const QTextFragment& fragment, const QString& linkColor)
{
    const QTextCharFormat format = fragment.charFormat();
    QString text = fragment.text().toHtmlEscaped();
    // Qt stores a line break inside a paragraph as this character; it is replaced after escaping,
    // or the tag would be shown as text.
    text.replace(QChar::LineSeparator, QStringLiteral("<br/>"));
    if (format.fontFixedPitch())
        text = QStringLiteral("<code>") + text + QStringLiteral("</code>");
    if (format.fontWeight() >= QFont::DemiBold)
        text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
    if (format.fontItalic())
        text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
    if (format.isAnchor()) {
        const QString href = format.anchorHref();
        // A link that fails the test loses its anchor but keeps its text.
        if (NoticeContent::isAllowedLink(href)) {
            // One `arg` call with three strings fills the markers in a single pass, so a "%2"
            // inside the notice text is not taken for a marker.
            text = QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:underline\">%3</a>")
                       .arg(QUrl(href).toString(QUrl::FullyEncoded).toHtmlEscaped(), linkColor, text);
        }
    }
    return text;
}

}  // namespace

bool NoticeContent::isHtml(const QString& content)
{
    // One match anywhere decides for the whole content, and at least one character must stand
    // between the brackets: "<>" alone stays Markdown.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    return tag.match(content).hasMatch();
}

bool NoticeContent::isAllowedLink(const QString& url)
{
    // The host is required as well as the scheme, so an empty string or "https:" alone is refused.
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QList<QVariantMap> NoticeContent::blocks(const QString& content, const QColor& linkColor)
{
    // The body is read within the bounds of rich text: what is past them, or a body too long or too deep
    // for Qt's readers, follows as one plain text block.
    const RichTextLimit::BoundedDocument bounded =
        RichTextLimit::read(content, isHtml(content) ? RichTextLimit::Format::html : RichTextLimit::Format::markdown);
    const QString colour = linkColor.name(QColor::HexRgb).toLower();

    QList<QVariantMap> result;
    // `bounded.end` is the first block not to be read; the validity test ends the walk at the end
    // of the document.
    for (QTextBlock block = bounded.document->begin(); block.isValid() && block != bounded.end; block = block.next()) {
        QString html;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            if (fragment.charFormat().isImageFormat()) {
                // Text before the image is closed first to keep the reading order: "text, image,
                // text" in one paragraph gives three blocks.
                if (!html.trimmed().isEmpty())
                    result << textBlock(html, block);
                html.clear();
                const QTextImageFormat image = fragment.charFormat().toImageFormat();
                const QString url = image.name();
                // Only images from the web are loaded; a data: or file: source is dropped.
                if (isAllowedLink(url)) {
                    result << QVariantMap{{QStringLiteral("kind"), QStringLiteral("image")},
                                          {QStringLiteral("url"), url},
                                          {QStringLiteral("width"), image.width()},
                                          {QStringLiteral("height"), image.height()}};
                }
                continue;
            }
            html += fragmentHtml(fragment, colour);
        }
        if (!html.trimmed().isEmpty())
            result << textBlock(html, block);
    }
    if (!bounded.rest.isEmpty()) {
        // The rest goes in unescaped under `text`, so it has to be shown as plain text. The other
        // keys are filled to give it the same shape as a rich text block.
        result << QVariantMap{{QStringLiteral("kind"), QStringLiteral("text")},
                              {QStringLiteral("plain"), true},
                              {QStringLiteral("text"), bounded.rest},
                              {QStringLiteral("html"), QString()},
                              {QStringLiteral("heading"), 0},
                              {QStringLiteral("quote"), false},
                              {QStringLiteral("code"), false}};
    }
    return result;
}

}  // namespace app
