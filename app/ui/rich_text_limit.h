#pragma once

#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

// The one bound of every text from outside that reaches Qt's rich-text readers (QTextDocument's HTML
// and Markdown, a rich Text): notice bodies, plan and commodity descriptions, rule rows. Qt reads and
// lays such text out on the GUI thread, in time that grows with its size and faster than linearly with
// its nesting, so a text past these bounds is never given to it: it is shown as plain text, cut, ending
// with "…". Each check here is one pass over the text.
//
// Inside the size bound, cost still grows faster than the text with some counts, so a view that splits
// a rich text into blocks reads it through `read`: Qt's reader gets only the part of the text whose
// counts are cheap to read (lines, list items and quotes, character references for Markdown; tags for
// HTML), the document becomes at most kMaxBlocks blocks of at most kMaxFragments runs in all, and
// what is left past either bound is shown after them as one plain text.
namespace app::RichTextLimit {

// The longest rich text read as markup, in characters.
inline constexpr qsizetype kMaxRichChars = 64 * 1024;
// The most elements open at once (void elements and the ones that close themselves at the next of
// their kind, such as <p> and <li>, are not counted).
inline constexpr int kMaxDepth = 32;
// The longest plain text shown in place of one, in characters.
inline constexpr qsizetype kMaxPlainChars = 10000;
inline constexpr QChar kEllipsis = QChar(0x2026);
// What Qt's Markdown reader reads at most: lines, plus the list items and block quotes that lines open,
// plus character references ("&..;"). It reads a list in time that grows with the square of its items
// and more, a character reference at some microseconds each.
inline constexpr int kMaxMarkdownUnits = 1000;
// The most tags Qt's HTML reader reads.
inline constexpr int kMaxHtmlTags = 2000;
// The most blocks (paragraphs, headings, list items, table cells, pictures) a view makes of one text:
// each is an item of its own.
inline constexpr int kMaxBlocks = 200;
// The most runs of one format (a bold word, a link, a picture) in those blocks together: each is laid
// out on its own.
inline constexpr int kMaxFragments = 2000;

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
// Tables laid out inside one rich view (a rich Text) cost time that doubles with each level of nesting
// and grows with their cells: at most this many levels and cells in all.
inline constexpr int kMaxTableDepth = 2;
inline constexpr int kMaxTableCells = 200;
// Whether the text may be shown whole in one rich view: it fits, has at most kMaxHtmlTags tags and
// its tables stay within kMaxTableDepth and kMaxTableCells.
bool fitsOneView(QStringView text);
// For a view that shows rich text: the text itself when it fits one view, else its plainCut as escaped
// HTML with its line breaks kept.
QString richOrPlainHtml(const QString& html);

// How long a start of the text Qt's readers may read: whole lines within kMaxMarkdownUnits, or the text
// up to its tag past kMaxHtmlTags.
qsizetype markdownPrefix(QStringView text, int maxUnits = kMaxMarkdownUnits);
qsizetype htmlPrefix(QStringView text, int maxTags = kMaxHtmlTags);
// Qt's Markdown reader in one edit of the document, without undo steps: it inserts run after run through
// a cursor that otherwise lays its block out again after each, in time that grows with the square of
// the runs in a paragraph. The document reads as it would without.
void setMarkdown(QTextDocument& document, const QString& markdown,
                 QTextDocument::MarkdownFeatures features = QTextDocument::MarkdownDialectGitHub);

enum class Format { html, markdown };

// A rich text read for a view that shows it block by block: the document's blocks from its first up to
// `end` (all of them when `end` is not valid) as rich text, then `rest` as one plain text when it is not
// empty.
struct BoundedDocument {
    std::unique_ptr<QTextDocument> document;
    QTextBlock end;
    // The text of the blocks past the bounds and of what was not read, one line for each block; cut to
    // kMaxPlainChars and ending with "…" when longer. A text past `fits` is all rest, cut as plainCut.
    QString rest;
};
BoundedDocument read(const QString& text, Format format,
                     QTextDocument::MarkdownFeatures features = QTextDocument::MarkdownDialectGitHub);

}  // namespace app::RichTextLimit
