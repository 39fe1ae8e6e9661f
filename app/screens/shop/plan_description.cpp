/*
 * Turns a plan's free-form description into a map of plain values that a view can draw. viewOf
 * leads: it classifies the text by its look alone, then hands it to the feature rows, the HTML
 * stripper or the Markdown block builder, and stores the result under a key that depends on the
 * kind. RichTextLimit bounds the text on each of these paths, while malformed JSON ends as an
 * empty row list instead of an exception. No call leaves state behind for the next one.
 */
#include "screens/shop/plan_description.h"

#include "panel/plan.h"
#include "platform/bounded_json.h"
#include "ui/rich_text_limit.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QVariantMap>

namespace app {

// The names go out as the "kind" value of viewOf's map. The text case shares the final return, so
// a value outside the enum also reads as "text".
QString enumText(PlanContentType type)
{
    switch (type) {
    case PlanContentType::json: return QStringLiteral("json");
    case PlanContentType::markdown: return QStringLiteral("markdown");
    case PlanContentType::html: return QStringLiteral("html");
    case PlanContentType::text: break;
    }
    return QStringLiteral("text");
}

PlanContentType PlanDescription::detectPlanContentType(const Plan& plan)
{
    return detectPlanContentType(plan.content);
}

// The first matching test wins, so their order decides mixed content: "# Fast <b>plan</b>" is
// html, because the angle brackets are looked for before the leading "#". Missing, empty or blank
// content is text.
PlanContentType PlanDescription::detectPlanContentType(const std::optional<QString>& content)
{
    if (!content || content->isEmpty())
        return PlanContentType::text;
    const QString s = content->trimmed();
    if (s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']')))
        return PlanContentType::json;
    if (s.contains(QLatin1Char('<')) && s.contains(QLatin1Char('>')))
        return PlanContentType::html;
    if (s.startsWith(QLatin1Char('#')))
        return PlanContentType::markdown;
    // These signs count only after a line break, which keeps a dash or number inside a sentence
    // from matching: "- a\n- b" is markdown through its second line.
    for (const char* sign : {"\n#", "\n- ", "\n* ", "\n1. "}) {
        if (s.contains(QLatin1String(sign)))
            return PlanContentType::markdown;
    }
    return PlanContentType::text;
}

// All or nothing: one element of the wrong shape empties the whole list, so
// [{"feature":"A"},{"feature":5}] gives no rows, not one. A missing key is no error and leaves the
// row's default; other keys are ignored.
QList<PlanFeatureRow> PlanDescription::featureRows(const std::optional<QString>& content)
{
    // This also guards the dereference below, since absent content is classified as text.
    if (detectPlanContentType(content) != PlanContentType::json)
        return {};
    try {
        const QByteArray utf8 = content->toUtf8();
        // The view passed to the parser points into utf8, so that array has to stay alive during
        // the parse.
        const auto list = BoundedJson::parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
        if (!list.is_array())
            return {};
        QList<PlanFeatureRow> rows;
        for (const auto& element : list) {
            if (!element.is_object())
                return {};
            PlanFeatureRow row;
            if (const auto it = element.find("feature"); it != element.end()) {
                if (!it->is_string())
                    return {};
                row.feature = QString::fromStdString(it->get<std::string>());
            }
            if (const auto it = element.find("support"); it != element.end()) {
                if (!it->is_boolean())
                    return {};
                row.support = it->get<bool>();
            }
            rows << row;
        }
        return rows;
    } catch (const std::exception&) {
        return {};
    }
}

// The order of the replacements matters. Line breaks go first, or the tag pattern would swallow
// them. Tags go before entities, so "&lt;b&gt;" survives as the visible text "<b>". "&amp;"
// follows "&lt;" and "&gt;", so "&amp;lt;" ends as "&lt;" and is not decoded twice.
QString PlanDescription::htmlToPlainText(const QString& html)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"));
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(tag, QString());
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    return text.trimmed();
}

namespace {

QString fragmentHtml(const QTextFragment& fragment, const QString& linkColour)
{
    // Escaping has to come before the wrapping below, or it would escape the tags added here as
    // well.
    QString text = fragment.text().toHtmlEscaped();
    // A soft line break inside a paragraph does not start a new line.
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    const QTextCharFormat format = fragment.charFormat();
    if (format.fontWeight() >= QFont::Bold)
        text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
    if (format.fontItalic())
        text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
    // A link shows as one, in the link colour, and goes nowhere: no address reaches the view.
    if (format.isAnchor())
        text = QStringLiteral("<span style=\"color:%1; text-decoration: underline\">%2</span>").arg(linkColour, text);
    return text;
}

}  // namespace

QVariantList PlanDescription::markdownBlocks(const QString& markdown, const QColor& linkColor)
{
    // Raw HTML inside the Markdown is not taken as markup. What is past the bounds of rich text follows
    // as one plain block.
    const RichTextLimit::BoundedDocument bounded = RichTextLimit::read(
        markdown, RichTextLimit::Format::markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    const QString colour = linkColor.name(QColor::HexRgb);
    QVariantList blocks;
    // The end block is itself excluded; what lies beyond the bound arrives through bounded.rest.
    for (QTextBlock block = bounded.document->begin(); block.isValid() && block != bounded.end; block = block.next()) {
        QString html;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Images are not shown: a description never makes the client fetch anything.
            if (!fragment.isValid() || fragment.charFormat().isImageFormat())
                continue;
            html += fragmentHtml(fragment, colour);
        }
        // A block holding only images or blanks has no html left and gets no entry.
        if (html.trimmed().isEmpty())
            continue;
        // The level is 0 for anything but a heading, and it is tested before the list, so a
        // heading inside a list item stays a heading.
        const int level = block.blockFormat().headingLevel();
        QString kind = QStringLiteral("paragraph");
        if (level > 0) {
            kind = QStringLiteral("heading");
        } else if (QTextList* list = block.textList()) {
            kind = QStringLiteral("item");
            const QTextListFormat::Style style = list->format().style();
            const bool numbered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha
                                  || style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman
                                  || style == QTextListFormat::ListUpperRoman;
            // itemNumber counts from 0, so the third item gets "3. ". Letter and roman lists are
            // shown with decimal numbers too.
            html = (numbered ? QString::number(list->itemNumber(block) + 1) + QStringLiteral(". ") : QStringLiteral("• "))
                   + html;
        }
        blocks << QVariantMap{{QStringLiteral("kind"), kind}, {QStringLiteral("level"), level},
                              {QStringLiteral("html"), html}};
    }
    // This block carries "plain" and "text" in place of "html", because its text has not been
    // escaped.
    if (!bounded.rest.isEmpty()) {
        blocks << QVariantMap{{QStringLiteral("kind"), QStringLiteral("paragraph")}, {QStringLiteral("level"), 0},
                              {QStringLiteral("plain"), true}, {QStringLiteral("text"), bounded.rest}};
    }
    return blocks;
}

// The "kind" key is set on every path and tells which other key to read: "text", "blocks" or
// "rows". Bracketed text that featureRows rejects keeps the kind "json" with empty rows.
QVariantMap PlanDescription::viewOf(const std::optional<QString>& content, const QColor& linkColor)
{
    const PlanContentType type = detectPlanContentType(content);
    const QString text = content.value_or(QString());
    // Markup too long or too deep for Qt's readers is shown as plain text, cut.
    if ((type == PlanContentType::html || type == PlanContentType::markdown) && !RichTextLimit::fits(text))
        return {{QStringLiteral("kind"), enumText(PlanContentType::text)}, {QStringLiteral("text"), RichTextLimit::plainCut(text)}};
    QVariantMap view{{QStringLiteral("kind"), enumText(type)}};
    switch (type) {
    case PlanContentType::text:
        view.insert(QStringLiteral("text"), RichTextLimit::cut(text));
        break;
    case PlanContentType::html:
        view.insert(QStringLiteral("text"), RichTextLimit::cut(htmlToPlainText(text)));
        break;
    case PlanContentType::markdown:
        view.insert(QStringLiteral("blocks"), markdownBlocks(text, linkColor));
        break;
    case PlanContentType::json: {
        // Each row is an item of its own: past the bound of blocks the list ends with "…".
        QVariantList rows;
        const QList<PlanFeatureRow> all = featureRows(content);
        // first() requires a count no larger than the list, hence the qMin.
        for (const PlanFeatureRow& row : all.first(qMin(all.size(), qsizetype(RichTextLimit::kMaxBlocks)))) {
            rows << QVariantMap{{QStringLiteral("feature"), RichTextLimit::cut(row.feature)},
                                {QStringLiteral("support"), row.support}};
        }
        view.insert(QStringLiteral("rows"), rows);
        // For json the "text" key exists only when rows were left out.
        if (all.size() > RichTextLimit::kMaxBlocks)
            view.insert(QStringLiteral("text"), QString(RichTextLimit::kEllipsis));
        break;
    }
    }
    return view;
}

}  // namespace app
