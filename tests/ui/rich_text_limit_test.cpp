// The one bound of rich text from outside: what fits is read as markup, what does not is shown as
// plain text, cut, with "…". Good forms beside the hostile ones.

#include "ui/rich_text_limit.h"

#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

using namespace app;

namespace {

// Builds `levels` opening tags, `inner` at the deepest point, then as many closing tags. A level
// costs 11 characters, 5 to open and 6 to close, so 200,000 levels make 2,200,000 characters.
QString nestedDivs(int levels, const QString& inner = QString())
{
    return QStringLiteral("<div>").repeated(levels) + inner + QStringLiteral("</div>").repeated(levels);
}

// Levels of `open` + `item` × n spread evenly over them, then the levels closed.
QString nested(const QString& open, const QString& item, const QString& close, int levels, int items)
{
    // Each level gets items / levels copies and the deepest one also takes the remainder, so the
    // total is exact: 12700 items over 31 levels are 409 a level and 430 in the last.
    QString text;
    for (int level = 0; level < levels; ++level)
        text += open + item.repeated(items / levels + (level == levels - 1 ? items % levels : 0));
    // Only `close` is repeated here. When `open` is `<table><tr><td>` and `close` is `</table>`,
    // the row and the cell are left open, which HTML allows.
    return text + close.repeated(levels);
}

TEST(RichTextLimitTest, WhatFitsAndWhatDoesNot)
{
    const QString longParagraphs = QStringLiteral("<p>一段公告 text</p>\n").repeated(2000);  // 36 KB
    // The rows sit on both sides of each bound: 32 levels and kMaxRichChars characters still fit,
    // one more of either does not. Depth counts elements that are really open. 500 unclosed `<p>`
    // stay flat because the next one ends the last, while 40 unclosed `<span>` nest 40 deep and
    // fail. A bare `<` in a comparison opens nothing.
    const struct {
        const char* name;
        QString text;
        bool fits;
    } cases[] = {
        {"plain", QStringLiteral("今天维护，稍后恢复"), true},
        {"markdown", QStringLiteral("# 标题\n\n- 一\n- 二\n\n> 引用\n\n**粗体** [官网](https://example.com)"), true},
        {"html", QStringLiteral("<h1>标题</h1><p>段落<br>换行 <b>粗</b></p><ul><li>一<li>二</ul><img src=\"https://x/p.png\">"), true},
        {"long paragraphs", longParagraphs, true},
        {"comparison signs", QStringLiteral("a < b > c <3 </ >"), true},
        {"unclosed paragraphs and items", QStringLiteral("<p>x").repeated(500) + QStringLiteral("<li>y").repeated(500), true},
        {"32 levels", nestedDivs(32, QStringLiteral("x")), true},
        {"33 levels", nestedDivs(33, QStringLiteral("x")), false},
        {"unclosed spans", QStringLiteral("<span>x").repeated(40), false},
        {"200,000 levels (2.2 MB)", nestedDivs(200000), false},
        {"6 MB of text", QString(6 * 1024 * 1024, QLatin1Char('x')), false},
        {"one past the size", QString(RichTextLimit::kMaxRichChars + 1, QLatin1Char('x')), false},
        {"at the size", QString(RichTextLimit::kMaxRichChars, QLatin1Char('x')), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RichTextLimit::fits(c.text), c.fits) << c.name;
}

TEST(RichTextLimitTest, PlainCutDropsMarkupKeepsLinesAndEndsWithAnEllipsis)
{
    // Tags go before references are decoded, so `&lt;b&gt;` survives as the visible text `<b>`.
    // Paragraph ends and `<br/>` become line breaks, the indentation between blocks disappears,
    // and the contents of style and script are dropped with their tags. The ellipsis comes even
    // after a text this short.
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("<h1>维护通知</h1>\n  <p>今晚 &amp; 明早<br/>暂停&nbsp;服务 &lt;b&gt;</p>"
                                                     "<style>p { color: red }</style><script>alert(1)</script><p>谢谢</p>")),
              QStringLiteral("维护通知\n今晚 & 明早\n暂停 服务 <b>\n谢谢…"));
    // Plain text keeps its own line breaks and spaces.
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("第一行\n\n  第二行 a < b")), QStringLiteral("第一行\n\n  第二行 a < b…"));
    // A document of nothing but nesting shows only the mark that it was cut.
    EXPECT_EQ(RichTextLimit::plainCut(nestedDivs(200000)), QStringLiteral("…"));
    // The words come after 1,000,000 characters of opening tags and must still be found: the bound
    // is on the text that is shown, not on the markup passed over to reach it.
    EXPECT_EQ(RichTextLimit::plainCut(nestedDivs(200000, QStringLiteral("深处的字"))), QStringLiteral("深处的字…"));
    // A tag without its end takes the rest of the text.
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("前面<a href=\"x")), QStringLiteral("前面…"));
}

TEST(RichTextLimitTest, AHugeTextIsCutToTheBound)
{
    const QString huge = QStringLiteral("公告正文 ").repeated(6 * 1024 * 1024 / 5);  // 6 MB
    const QString shown = RichTextLimit::plainCut(huge);
    // The bound counts the text kept; the ellipsis is one character on top of it.
    EXPECT_EQ(shown.size(), RichTextLimit::kMaxPlainChars + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // Without its ellipsis the result is an exact prefix of the input: plain text is cut, not
    // respaced.
    EXPECT_TRUE(huge.startsWith(shown.chopped(1)));

    const QString html = QStringLiteral("<p>公告 <b>正文</b></p>").repeated(300000);  // 5.4 MB
    const QString cutHtml = RichTextLimit::plainCut(html);
    // One paragraph gives six characters, its five of text and a line break, so 300,000 of them
    // are far past the bound. With markup only the upper limit is checked, not the exact length as
    // for plain text above.
    EXPECT_LE(cutHtml.size(), RichTextLimit::kMaxPlainChars + 1);
    EXPECT_TRUE(cutHtml.startsWith(QStringLiteral("公告 正文\n公告 正文\n")));
    EXPECT_TRUE(cutHtml.endsWith(QChar(0x2026)));
}

TEST(RichTextLimitTest, WhatOneRichViewMayLayOut)
{
    const QString table = QStringLiteral("<table><tr><th>套餐<th>价格<tr><td>月付<td><b>17</b></table>");
    // Each refused row breaks one bound while staying inside the others. Three nested tables have
    // 3 cells and 12 tags, so it is the table depth that fails; 201 cells come with only 204 tags,
    // so it is the cell count. Tables that follow one another do not add up in depth, and 200
    // cells or kMaxHtmlTags tags exactly still fit.
    const struct {
        const char* name;
        QString text;
        bool fits;
    } cases[] = {
        {"a table", table, true},
        {"a table in a table", QStringLiteral("<table><tr><td>") + table + QStringLiteral("</table>"), true},
        {"three levels of tables", nested(QStringLiteral("<table><tr><td>"), QString(), QStringLiteral("</table>"), 3, 0), false},
        {"two levels one after the other",
         QStringLiteral("<table><tr><td>%1</table>").arg(table) + QStringLiteral("<table><tr><td>%1</table>").arg(table), true},
        {"200 cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(200) + QStringLiteral("</table>"), true},
        {"201 cells", QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(201) + QStringLiteral("</table>"), false},
        {"2000 tags", QStringLiteral("<p>x").repeated(RichTextLimit::kMaxHtmlTags), true},
        {"2001 tags", QStringLiteral("<p>x").repeated(RichTextLimit::kMaxHtmlTags + 1), false},
        {"33 levels", nestedDivs(33, QStringLiteral("x")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RichTextLimit::fitsOneView(c.text), c.fits) << c.name;
}

TEST(RichTextLimitTest, CutAndRichOrPlainHtml)
{
    // Unlike plainCut, cut returns a text within its limit unchanged, with no ellipsis. The limit
    // counts the characters kept: 3 of `abcdef` leave `abc` and the mark.
    EXPECT_EQ(RichTextLimit::cut(QStringLiteral("短句")), QStringLiteral("短句"));
    EXPECT_EQ(RichTextLimit::cut(QStringLiteral("abcdef"), 3), QStringLiteral("abc…"));

    const QString good = QStringLiteral("<p><b>说明</b></p>");
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(good), good);
    // 100 levels are past the depth bound, so the text is reduced to plain and then escaped again.
    // The decoded `<i>` has to return as `&lt;i&gt;`, or the view that reads this result as HTML
    // would take it for a tag. The line break inside the markup counts as a space.
    const QString deep = nestedDivs(100, QStringLiteral("<b>a</b>&lt;i&gt;\nb"));
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(deep), QStringLiteral("a&lt;i&gt; b…"));
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(QString(70000, QLatin1Char('y')) + QStringLiteral("\nz")).size(),
              RichTextLimit::kMaxPlainChars + 1);
}

// The hostile bodies that fit the size and depth bounds (each within 64 Ki characters and 32 levels).
struct Hostile {
    const char* name;
    QString text;
    RichTextLimit::Format format;
};

QList<Hostile> hostileBodies()
{
    using F = RichTextLimit::Format;
    // The repeat counts bring each body close to the size bound of 65,536 characters without
    // passing it: 32,000 times `*a` is 64,000, and the nested tables come to 31 x 19 + 12,700 x 5
    // = 64,089. So the size check alone does not stop them, and the limits inside
    // RichTextLimit::read have to.
    return {
        {"Markdown *a x 32000", QStringLiteral("*a").repeated(32000), F::markdown},
        {"Markdown **a x 21000", QStringLiteral("**a").repeated(21000), F::markdown},
        {"Markdown - a x 16000", QStringLiteral("- a\n").repeated(16000), F::markdown},
        {"Markdown a x 21333 paragraphs", QStringLiteral("a\n\n").repeated(21333), F::markdown},
        {"HTML <p>x x 16000", QStringLiteral("<p>x").repeated(16000), F::html},
        {"HTML 31 nested tables, 12700 cells",
         nested(QStringLiteral("<table><tr>"), QStringLiteral("<td>x"), QStringLiteral("</table>"), 31, 12700), F::html},
        {"HTML 31 nested <ol>, 12000 <li>", nested(QStringLiteral("<ol>"), QStringLiteral("<li>x"), QStringLiteral("</ol>"), 31, 12000),
         F::html},
    };
}

TEST(RichTextLimitTest, QtsReadersGetOnlyWhatIsCheapToRead)
{
    const QString ordinary = QStringLiteral("# 标题\n\n- 一\n- 二\n  1. 甲\n\n> 引用 &amp; 说明\n\n**粗体** [官网](https://example.com)\n");
    // The reader has 1000 units to spend, and a line, each container opened on it and each
    // character reference cost one. `- a` costs two, so 500 lines of 4 characters are read; `> -
    // 1. a` costs four, so 250 lines of 9. A line that would overrun is left out whole: 1000
    // references and their line make 1001, and only the 3 characters before them remain.
    const struct {
        const char* name;
        QString text;
        qsizetype markdown;  // what the Markdown reader may read
    } markdownCases[] = {
        {"ordinary", ordinary, ordinary.size()},
        {"1000 lines", QStringLiteral("行\n").repeated(1000), 2000},
        {"1001 lines: the last is not read", QStringLiteral("行\n").repeated(1001), 2000},
        // a list item is a line and an item
        {"list items", QStringLiteral("- a\n").repeated(16000), 500 * 4},
        // a quote opening a list item opening a numbered one: four units a line
        {"nested containers", QStringLiteral("> - 1. a\n").repeated(300), 250 * 9},
        {"one line of 32,000 nested items", QStringLiteral("- ").repeated(32000), 0},
        {"character references", QStringLiteral("&amp;").repeated(2000), 0},
        {"a line past the bound ends what is read", QStringLiteral("前言\n") + QStringLiteral("&lt;").repeated(1000), 3},
        // Emphasis and links cost nothing more than their length (read in one edit).
        {"emphasis", QStringLiteral("*a").repeated(32000), 64000},
    };
    for (const auto& c : markdownCases)
        EXPECT_EQ(RichTextLimit::markdownPrefix(c.text), c.markdown) << c.name;

    const QString html = QStringLiteral("<h1>标题</h1><p>段落<br>换行 <b>粗</b> a < b</p><img src=\"https://x/p.png\">");
    EXPECT_EQ(RichTextLimit::htmlPrefix(html), html.size());
    // Reading stops after 2000 tags, and each `<p>` brings its `x` along: 8000 of the 64,000
    // characters.
    EXPECT_EQ(RichTextLimit::htmlPrefix(QStringLiteral("<p>x").repeated(16000)), 2000 * 4);
    // There are 5000 `<` here, more than the tag bound, but no `>` ever closes one, so none counts
    // and the whole text is read.
    EXPECT_EQ(RichTextLimit::htmlPrefix(QStringLiteral("a<b").repeated(5000)), 5000 * 3);  // no tag
}

TEST(RichTextLimitTest, MarkdownReadInOneEditIsReadAsQtReadsIt)
{
    const QString texts[] = {
        QStringLiteral("# 春节活动\n\n亲爱的用户，**春节期间**全场 *八五折*，详见 [活动页](https://example.com/spring)。"),
        QStringLiteral("![海报](https://example.com/poster.png)\n\n正文 `code` 与 ~~删除~~ 和 ***粗斜***\n第二行  \n硬换行"),
        QStringLiteral("- 一\n- 二\n  - 二点一\n  - 二点二\n- 三\n\n1. 甲\n2. 乙\n\n3) 丙\n"),
        QStringLiteral("| 套餐 | 原价 | 活动价 |\n|---|:---:|--:|\n| 月付 | 20 | **17** |\n| 年付 | 200 | 170 |\n"),
        QStringLiteral("> 引用第一行\n> 第二行\n>\n> > 嵌套\n\n```cpp\nint main() {}\n```\n\n    缩进代码\n\n---\n\n&copy; &amp; &#169;"),
        QStringLiteral("www.example.com 与 https://example.com/a_b 和 user@example.com\n\n## 二级\n### 三级\n正文 \\*转义\\*"),
    };
    for (const QString& text : texts) {
        QTextDocument expected;
        expected.setMarkdown(text);
        QTextDocument read;
        RichTextLimit::setMarkdown(read, text);
        // Comparing the HTML of both documents covers lists, tables, links and character formats
        // as well as the words.
        EXPECT_EQ(read.toHtml(), expected.toHtml()) << text.toStdString();
        // An edit on a document normally leaves an undo step, and undoing this one would empty the
        // document; none may remain.
        EXPECT_FALSE(read.isUndoAvailable());
    }
}

TEST(RichTextLimitTest, AHostileBodyBecomesBoundedBlocksThenOnePlainTextCut)
{
    for (const Hostile& c : hostileBodies()) {
        const RichTextLimit::BoundedDocument bounded = RichTextLimit::read(c.text, c.format);
        int blocks = 0;
        int fragments = 0;
        // `end` is the first block past the bounds, so it is not counted itself. It is invalid
        // when everything fitted, and then the loop runs to the end of the document.
        for (QTextBlock block = bounded.document->begin(); block.isValid() && block != bounded.end; block = block.next()) {
            // Blank blocks are left out of the count, so the bound is checked against blocks that
            // show something.
            blocks += block.text().trimmed().isEmpty() ? 0 : 1;
            // A fragment is a run of text in one format, so a single paragraph that keeps
            // switching emphasis can hold thousands. That is why blocks and fragments are bounded
            // separately.
            for (auto it = block.begin(); !it.atEnd(); ++it)
                ++fragments;
        }
        EXPECT_LE(blocks, RichTextLimit::kMaxBlocks) << c.name;
        EXPECT_LE(fragments, RichTextLimit::kMaxFragments) << c.name;
        // What is past the bounds is one plain text, cut.
        EXPECT_TRUE(bounded.rest.endsWith(QChar(0x2026))) << c.name;
        EXPECT_EQ(bounded.rest.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
        EXPECT_FALSE(bounded.rest.contains(QLatin1Char('<'))) << c.name;
    }
    // Blocks up to the bound are read as rich text; the ones past it join the plain text, a line each.
    const RichTextLimit::BoundedDocument paragraphs =
        RichTextLimit::read(QStringLiteral("第一段\n\n").repeated(300), RichTextLimit::Format::markdown);
    // Block numbers start at 0: blocks 0 to 199 stay rich and `end` is number 200. The other 100
    // of the 300 paragraphs make up `rest`, which has no ellipsis because nothing was cut from it.
    EXPECT_EQ(paragraphs.end.blockNumber(), RichTextLimit::kMaxBlocks);
    EXPECT_EQ(paragraphs.rest, QStringLiteral("第一段\n").repeated(100).chopped(1));
    // Closing tags count too, so the 2000 tags allowed cover 1000 of these paragraphs. 200 of them
    // stay rich and 800 go to `rest`; the unread 1500 and the last one are stripped of their
    // markup and follow in order.
    const RichTextLimit::BoundedDocument html = RichTextLimit::read(
        QStringLiteral("<p>一段</p>").repeated(2500) + QStringLiteral("<p><b>最后</b> 一段</p>"), RichTextLimit::Format::html);
    EXPECT_TRUE(html.rest.startsWith(QStringLiteral("一段\n一段\n")));
    EXPECT_EQ(html.rest.count(QStringLiteral("一段")), 2301);  // 800 read past the bound, 1500 and the last not read
    EXPECT_TRUE(html.rest.endsWith(QStringLiteral("一段\n最后 一段")));
}

TEST(RichTextLimitTest, AnOrdinaryBodyIsReadWhole)
{
    // `blocks` is the least number of non-blank blocks expected. The HTML row has a heading, a
    // paragraph, two cells and a picture; a picture counts because it stands in the text as one
    // placeholder character. The last row has exactly kMaxBlocks paragraphs, which must not spill
    // over.
    const struct {
        const char* name;
        QString text;
        RichTextLimit::Format format;
        int blocks;
    } cases[] = {
        {"Markdown", QStringLiteral("# 标题\n\n**粗体** 与 *斜体* [官网](https://example.com)\n\n- 一\n- 二\n\n![图](https://x/p.png)\n"),
         RichTextLimit::Format::markdown, 5},
        {"HTML", QStringLiteral("<h1>标题</h1><p>段落 <b>粗</b></p><table><tr><td>a<td>b</table><img src=\"https://x/p.png\">"),
         RichTextLimit::Format::html, 5},
        {"200 paragraphs", QStringLiteral("<p>一段</p>").repeated(RichTextLimit::kMaxBlocks), RichTextLimit::Format::html,
         RichTextLimit::kMaxBlocks},
    };
    for (const auto& c : cases) {
        const RichTextLimit::BoundedDocument bounded = RichTextLimit::read(c.text, c.format);
        // An invalid `end` together with an empty `rest` is how read reports that the whole body
        // is in the document.
        EXPECT_FALSE(bounded.end.isValid()) << c.name;
        EXPECT_TRUE(bounded.rest.isEmpty()) << c.name;
        int blocks = 0;
        for (QTextBlock block = bounded.document->begin(); block.isValid(); block = block.next())
            blocks += block.text().trimmed().isEmpty() ? 0 : 1;
        EXPECT_GE(blocks, c.blocks) << c.name;
    }
}

}  // namespace
