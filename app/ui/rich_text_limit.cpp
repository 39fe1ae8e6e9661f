#include "ui/rich_text_limit.h"

#include <array>

namespace app::RichTextLimit {

namespace {

bool isNameChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}

bool isOneOf(QStringView name, std::initializer_list<const char*> names)
{
    for (const char* candidate : names) {
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements that hold nothing, and elements that the next of their kind (or their parent's end) closes.
bool opensNoLevel(QStringView name)
{
    return isOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
                          "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup", "thead",
                          "tbody", "tfoot", "colgroup", "rt", "rp"});
}

bool endsLine(QStringView name)
{
    return isOneOf(name, {"br", "p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre",
                          "ul", "ol", "table", "hr"});
}

// One tag at text[at] ('<'): its name, whether it closes, whether it closes itself, and where it ends
// (one past its '>', or the end of the text when it has none).
struct Tag {
    QStringView name;
    bool closing = false;
    bool selfClosing = false;
    qsizetype end = 0;
};

// A tag starts with '<' followed by a letter, or by '/' and a letter; anything else is text.
bool startsTag(QStringView text, qsizetype at)
{
    if (at + 1 >= text.size() || text[at] != u'<')
        return false;
    QChar next = text[at + 1];
    if (next == u'/' && at + 2 < text.size())
        next = text[at + 2];
    return next.isLetter() && next.unicode() < 128;
}

Tag readTag(QStringView text, qsizetype at)
{
    Tag tag;
    qsizetype i = at + 1;
    if (text[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    tag.name = text.mid(nameStart, i - nameStart);
    const qsizetype close = text.indexOf(u'>', i);
    tag.end = close < 0 ? text.size() : close + 1;
    tag.selfClosing = close > 0 && text[close - 1] == u'/';
    return tag;
}

// "&amp;" and its kind at text[at]: the character and the length, or none.
std::pair<QString, qsizetype> entityAt(QStringView text, qsizetype at)
{
    static const std::array<std::pair<const char*, const char*>, 6> named{{
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}}};
    for (const auto& [entity, character] : named) {
        if (text.mid(at).startsWith(QLatin1String(entity)))
            return {QString::fromLatin1(character), qsizetype(qstrlen(entity))};
    }
    return {QString(), 0};
}

}  // namespace

int nestingDepth(QStringView text, int stopAbove)
{
    int depth = 0;
    int deepest = 0;
    qsizetype at = 0;
    while ((at = text.indexOf(u'<', at)) >= 0) {
        if (!startsTag(text, at)) {
            ++at;
            continue;
        }
        const Tag tag = readTag(text, at);
        at = tag.end;
        if (tag.selfClosing || opensNoLevel(tag.name))
            continue;
        if (tag.closing) {
            depth = qMax(0, depth - 1);
            continue;
        }
        deepest = qMax(deepest, ++depth);
        if (deepest > stopAbove)
            break;
    }
    return deepest;
}

bool fits(QStringView text)
{
    return text.size() <= kMaxRichChars && nestingDepth(text, kMaxDepth) <= kMaxDepth;
}

QString plainCut(QStringView text, qsizetype maxChars)
{
    // Markup's own white space (line breaks and indentation of the source) is not text.
    bool markup = false;
    for (qsizetype at = 0; (at = text.indexOf(u'<', at)) >= 0; ++at) {
        if (startsTag(text, at)) {
            markup = true;
            break;
        }
    }
    QString out;
    out.reserve(qMin(text.size(), maxChars) + 1);
    auto put = [&out, markup](QChar c) {
        if (markup && c.isSpace()) {
            if (!out.isEmpty() && !out.back().isSpace())
                out += u' ';
            return;
        }
        out += c;
    };
    auto breakLine = [&out] {
        while (!out.isEmpty() && out.back() == u' ')
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
            out += u'\n';
    };
    qsizetype at = 0;
    while (at < text.size() && out.size() <= maxChars) {
        const QChar c = text[at];
        if (c == u'<' && startsTag(text, at)) {
            const Tag tag = readTag(text, at);
            at = tag.end;
            if (!tag.closing && isOneOf(tag.name, {"script", "style"})) {
                const QString end = QStringLiteral("</") + tag.name.toString();
                const qsizetype found = text.indexOf(end, at, Qt::CaseInsensitive);
                at = found < 0 ? text.size() : readTag(text, found).end;
            } else if (endsLine(tag.name) && (tag.closing || isOneOf(tag.name, {"br", "hr"}))) {
                breakLine();
            }
            continue;
        }
        if (c == u'&') {
            const auto [character, length] = entityAt(text, at);
            if (length > 0) {
                out += character;
                at += length;
                continue;
            }
        }
        put(c);
        ++at;
    }
    QString shown = out.trimmed();
    if (shown.size() > maxChars)
        shown.truncate(maxChars);
    return shown + kEllipsis;
}

QString cut(QStringView text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text.toString();
    return text.left(maxChars).toString() + kEllipsis;
}

QString richOrPlainHtml(const QString& html)
{
    if (fits(html))
        return html;
    QString escaped = plainCut(html).toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br/>"));
    return escaped;
}

}  // namespace app::RichTextLimit
