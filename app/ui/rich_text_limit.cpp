/*
 * Holds rich text to limits on length, nesting, tags, blocks and fragments, and turns what goes
 * past them into plain text. One small tag scanner, startsTag followed by readTag, serves the
 * depth check, the prefix cuts and the stripping of markup, so they agree on what counts as a tag.
 * read checks fits first, then gives Qt only a prefix of the source, then walks the parsed blocks
 * until the next one would break a limit; the leftovers of both cuts become plain text in rest.
 */
#include "ui/rich_text_limit.h"

#include <QTextCursor>
#include <QTextFragment>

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
    // A view into the scanned text, so it is valid only as long as that text lives.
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
    // For "</" at the very end of the text, next stays '/', which is no letter, so both characters
    // count as text.
    if (next == u'/' && at + 2 < text.size())
        next = text[at + 2];
    return next.isLetter() && next.unicode() < 128;
}

Tag readTag(QStringView text, qsizetype at)
{
    Tag tag;
    // Needs a '<' with at least one character after it at this position: text[at + 1] is read
    // without a bounds check.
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
    // In "<br/>" the name stops at index 3 and the '>' is at 4, so the '/' at 3 marks the tag.
    // Without a '>' close is -1 and nothing is looked up.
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
    // A length of 0 tells the caller to treat the '&' as an ordinary character.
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
        // Closing tags of these names are skipped too: a "</p>" inside a div must not lower the
        // depth that the div raised.
        if (tag.selfClosing || opensNoLevel(tag.name))
            continue;
        if (tag.closing) {
            // Held at 0 so that surplus closing tags earn no credit for later ones:
            // "</div></div><div>" still gives a depth of 1.
            depth = qMax(0, depth - 1);
            continue;
        }
        deepest = qMax(deepest, ++depth);
        // Depth grows by one at a time, so a result of stopAbove + 1 means "too deep", not the
        // real depth.
        if (deepest > stopAbove)
            break;
    }
    return deepest;
}

bool fits(QStringView text)
{
    // The length is compared first, so the scan for tags never runs over a text longer than
    // kMaxRichChars.
    return text.size() <= kMaxRichChars && nestingDepth(text, kMaxDepth) <= kMaxDepth;
}

namespace {

// The text without its markup, trimmed; longer than maxChars when there was more.
QString plainOf(QStringView text, qsizetype maxChars)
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
        // With markup present, "a", a line break and two spaces, then "b" come out as "a b". Text
        // without a tag keeps its white space as it is.
        if (markup && c.isSpace()) {
            if (!out.isEmpty() && !out.back().isSpace())
                out += u' ';
            return;
        }
        out += c;
    };
    auto breakLine = [&out] {
        // Spaces before the break go first, so that the check for "\n\n" sees the real line ends.
        // At most one blank line results, however many blocks end together, and no break is put at
        // the start.
        while (!out.isEmpty() && out.back() == u' ')
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
            out += u'\n';
    };
    qsizetype at = 0;
    // One pass adds at most one character, so the output stops at maxChars + 1, enough to show
    // that there was more.
    while (at < text.size() && out.size() <= maxChars) {
        const QChar c = text[at];
        if (c == u'<' && startsTag(text, at)) {
            const Tag tag = readTag(text, at);
            at = tag.end;
            if (!tag.closing && isOneOf(tag.name, {"script", "style"})) {
                // The content of these elements is code, not text, so reading resumes after their
                // closing tag; without one, the rest of the text is dropped.
                const QString end = QStringLiteral("</") + tag.name.toString();
                const qsizetype found = text.indexOf(end, at, Qt::CaseInsensitive);
                at = found < 0 ? text.size() : readTag(text, found).end;
            } else if (endsLine(tag.name) && (tag.closing || isOneOf(tag.name, {"br", "hr"}))) {
                // Blocks break at their closing tag, br and hr where they stand:
                // "<p>a</p><p>b</p>" gives "a" and "b" on two lines, and the last break is trimmed
                // off.
                breakLine();
            }
            continue;
        }
        if (c == u'&') {
            const auto [character, length] = entityAt(text, at);
            if (length > 0) {
                out += character;
                // Skipping the whole entity keeps it from being decoded twice: "&amp;lt;" gives
                // '&', then reading goes on at "lt;", so the result is "&lt;".
                at += length;
                continue;
            }
        }
        put(c);
        ++at;
    }
    return out.trimmed();
}

}  // namespace

QString plainCut(QStringView text, qsizetype maxChars)
{
    QString shown = plainOf(text, maxChars);
    if (shown.size() > maxChars)
        shown.truncate(maxChars);
    // The ellipsis is added even when nothing was truncated: both calls in this file come with
    // text that has already failed a limit.
    return shown + kEllipsis;
}

QString cut(QStringView text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text.toString();
    return text.left(maxChars).toString() + kEllipsis;
}

bool fitsOneView(QStringView text)
{
    if (!fits(text))
        return false;
    // tags counts opening and closing tags alike, so "<td>x</td>" costs two. tables is the nesting
    // at this point and falls at "</table>", while cells adds up over the whole text.
    int tags = 0;
    int tables = 0;
    int cells = 0;
    for (qsizetype at = 0; (at = text.indexOf(u'<', at)) >= 0;) {
        if (!startsTag(text, at)) {
            ++at;
            continue;
        }
        const Tag tag = readTag(text, at);
        at = tag.end;
        if (++tags > kMaxHtmlTags)
            return false;
        if (tag.name.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0) {
            tables = qMax(0, tables + (tag.closing ? -1 : 1));
            if (tables > kMaxTableDepth)
                return false;
        } else if (!tag.closing && isOneOf(tag.name, {"td", "th"}) && ++cells > kMaxTableCells) {
            return false;
        }
    }
    return true;
}

QString richOrPlainHtml(const QString& html)
{
    if (fitsOneView(html))
        return html;
    // Escaping must come before the breaks are put in, or "<br/>" itself would be escaped and
    // shown as text.
    QString escaped = plainCut(html).toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br/>"));
    return escaped;
}

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The list items and block quotes that a Markdown line opens before its text ("> - 1. text" opens three).
int containersOpened(QStringView line)
{
    int opened = 0;
    qsizetype i = 0;
    const qsizetype n = line.size();
    // A marker counts only before a blank or the line's end, so "-5", "1.5" and "**bold**" open
    // nothing. Line breaks are accepted because markdownPrefix passes the line with its '\n'.
    auto endsMarker = [&](qsizetype at) { return at >= n || isBlank(line[at]) || line[at] == u'\r' || line[at] == u'\n'; };
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        const QChar c = line[i];
        if (c == u'>') {
            ++opened;
            ++i;
            continue;
        }
        if ((c == u'-' || c == u'*' || c == u'+') && endsMarker(i + 1)) {
            ++opened;
            ++i;
            continue;
        }
        qsizetype digits = i;
        // Nine digits at most, as in CommonMark: for "1234567890. x" the loop stops before the 0,
        // which is neither '.' nor ')', so no list is counted.
        while (digits < n && digits - i < 9 && line[digits].isDigit())
            ++digits;
        if (digits > i && digits < n && (line[digits] == u'.' || line[digits] == u')') && endsMarker(digits + 1)) {
            ++opened;
            i = digits + 1;
            continue;
        }
        break;
    }
    return opened;
}

bool isImage(const QTextFragment& fragment)
{
    return fragment.charFormat().isImageFormat();
}

// A block's text as plain text: pictures dropped, its line breaks kept.
QString plainTextOf(const QTextBlock& block)
{
    // Qt keeps a picture in the block's text as an object replacement character and a break inside
    // the block as a line separator. A block of pictures alone therefore comes out empty.
    QString text = block.text();
    text.remove(QChar::ObjectReplacementCharacter);
    text.replace(QChar::LineSeparator, u'\n');
    return text.trimmed();
}

// What a block turns into for a view: an item for its text when it has any, one for each picture, and
// a run for each fragment.
struct BlockCost {
    int items = 0;
    int fragments = 0;
};

// Stops counting once past maxFragments.
BlockCost costOf(const QTextBlock& block, int maxFragments)
{
    BlockCost cost;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        // The early return leaves items incomplete, but fragments is then maxFragments + 1, which
        // is enough for read to reject the block.
        if (++cost.fragments > maxFragments)
            return cost;
        if (isImage(fragment))
            ++cost.items;
    }
    // Text counts once however many runs it has: a word, a picture and another word make three
    // fragments but two items.
    if (!plainTextOf(block).isEmpty())
        ++cost.items;
    return cost;
}

// Appends `part` on a line of its own while `out` is within maxChars.
void appendLine(QString& out, const QString& part, qsizetype maxChars)
{
    if (part.isEmpty() || out.size() > maxChars)
        return;
    if (!out.isEmpty())
        out += u'\n';
    // May end one or two characters past maxChars, which is how read notices a cut. With maxChars
    // 10 and four characters in out, the line break makes five and six more are taken: 11.
    out += part.left(maxChars + 1 - qMin(out.size(), maxChars));
}

}  // namespace

qsizetype markdownPrefix(QStringView text, int maxUnits)
{
    int units = 0;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const qsizetype next = lineEnd < 0 ? text.size() : lineEnd + 1;
        const QStringView line = text.mid(lineStart, next - lineStart);
        // The line "> - a & b" costs 4: one for itself, two for the containers and one for the
        // '&'.
        units += 1 + containersOpened(line) + int(line.count(u'&'));
        // Cuts only between lines. When the first line alone is too costly the result is 0, and
        // read then parses nothing and passes the whole text on as rest.
        if (units > maxUnits)
            return lineStart;
        lineStart = next;
    }
    return text.size();
}

qsizetype htmlPrefix(QStringView text, int maxTags)
{
    int tags = 0;
    for (qsizetype at = 0; (at = text.indexOf(u'<', at)) >= 0;) {
        if (!startsTag(text, at)) {
            ++at;
            continue;
        }
        // Returning the tag's own start keeps the cut outside tags: with maxTags 2, "<b>x</b><i>y"
        // is cut at 8, just before "<i>".
        if (++tags > maxTags)
            return at;
        at = readTag(text, at).end;
    }
    return text.size();
}

void setMarkdown(QTextDocument& document, const QString& markdown, QTextDocument::MarkdownFeatures features)
{
    document.setUndoRedoEnabled(false);
    QTextCursor edit(&document);
    // Groups the importer's many insertions into one change; it must be closed by endEditBlock
    // below.
    edit.beginEditBlock();
    document.setMarkdown(markdown, features);
    edit.endEditBlock();
}

BoundedDocument read(const QString& text, Format format, QTextDocument::MarkdownFeatures features)
{
    BoundedDocument bounded;
    // Made before the check, so the early return also hands out a document, only an empty one.
    bounded.document = std::make_unique<QTextDocument>();
    if (!fits(text)) {
        bounded.rest = plainCut(text);
        return bounded;
    }
    // This limit works on the source, before Qt spends anything on parsing; the loop below limits
    // what the parsed blocks cost a view.
    const qsizetype readUpTo = format == Format::html ? htmlPrefix(text) : markdownPrefix(text);
    if (format == Format::html)
        bounded.document->setHtml(text.left(readUpTo));
    else
        setMarkdown(*bounded.document, text.left(readUpTo), features);

    int items = 0;
    int fragments = 0;
    QTextBlock block = bounded.document->begin();
    for (; block.isValid(); block = block.next()) {
        // Passing the remaining allowance keeps one huge block from being counted to its end. If
        // kMaxFragments were 100 with 98 used, a block of five would stop at 3, and 101 ends the
        // loop.
        const BlockCost cost = costOf(block, kMaxFragments - fragments);
        if (items + cost.items > kMaxBlocks || fragments + cost.fragments > kMaxFragments)
            break;
        items += cost.items;
        fragments += cost.fragments;
    }
    // The first block that is not to be shown, or an invalid one when all of them fit. A block is
    // never split.
    bounded.end = block;

    QString rest;
    // Goes on from the block where the limits stopped, so rest follows the order of the source:
    // parsed blocks first, then the part that was never parsed.
    for (; block.isValid() && rest.size() <= kMaxPlainChars; block = block.next())
        appendLine(rest, plainTextOf(block), kMaxPlainChars);
    if (readUpTo < text.size()) {
        const QStringView unread = QStringView(text).mid(readUpTo);
        // Unread HTML loses its tags, while unread Markdown is kept as written, marks included.
        appendLine(rest, format == Format::html ? plainOf(unread, kMaxPlainChars) : unread.trimmed().toString(),
                   kMaxPlainChars);
    }
    if (rest.size() > kMaxPlainChars) {
        rest.truncate(kMaxPlainChars);
        rest += kEllipsis;
    }
    bounded.rest = rest;
    return bounded;
}

}  // namespace app::RichTextLimit
