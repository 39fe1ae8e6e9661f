#pragma once

#include <QString>
#include <QStringView>

// The one bound of every text from outside that reaches Qt's rich-text readers (QTextDocument's HTML
// and Markdown, a rich Text): notice bodies, plan and commodity descriptions, rule rows. Qt reads and
// lays such text out on the GUI thread, in time that grows with its size and faster than linearly with
// its nesting, so a text past these bounds is never given to it: it is shown as plain text, cut, ending
// with "…". Each check here is one pass over the text.
namespace app::RichTextLimit {

// The longest rich text read as markup, in characters.
inline constexpr qsizetype kMaxRichChars = 64 * 1024;
// The most elements open at once (void elements and the ones that close themselves at the next of
// their kind, such as <p> and <li>, are not counted).
inline constexpr int kMaxDepth = 32;
// The longest plain text shown in place of one, in characters.
inline constexpr qsizetype kMaxPlainChars = 10000;
inline constexpr QChar kEllipsis = QChar(0x2026);

// How deeply the text's tags nest; reads no further than it has to once past `stopAbove`.
int nestingDepth(QStringView text, int stopAbove = kMaxDepth);
// Whether the text may be read as markup: at most kMaxRichChars long and kMaxDepth deep.
bool fits(QStringView text);
// The text without its markup (tags dropped, line breaks for <br> and the ends of blocks, the common
// entities decoded, the contents of <script> and <style> dropped), at most maxChars long, ending with
// "…": what is shown in place of a rich text past the bounds. Reads no more of the text than it needs.
QString plainCut(QStringView text, qsizetype maxChars = kMaxPlainChars);
// A plain text at most maxChars long; a longer one is cut and ends with "…".
QString cut(QStringView text, qsizetype maxChars = kMaxPlainChars);
// For a view that shows rich text: the text itself when it fits, else its plainCut as escaped HTML
// with its line breaks kept.
QString richOrPlainHtml(const QString& html);

}  // namespace app::RichTextLimit
