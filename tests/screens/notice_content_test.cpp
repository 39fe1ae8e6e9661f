// Notice bodies split into blocks: which reader is used, the rich text we write, links and images.

#include "screens/home/notice_content.h"
#include "ui/rich_text_limit.h"

#include <gtest/gtest.h>

namespace app::test {
namespace notice_content_test {

// Feeds notice bodies to the static functions of NoticeContent and checks the blocks that come
// back. A body is read as HTML or as Markdown and becomes a list of variant maps in display order,
// each with a "kind" of text or image; text is rich under "html" or, past the limits in
// RichTextLimit, plain under "text". The tests need no fixture and share only this colour, which
// comes back as #4ade80 in the style of links.
const QColor kPrimary(0x4ADE80);

TEST(NoticeContentTest, HtmlOnlyWithATagLikePair)
{
    // What counts is a "<" with a ">" somewhere after it, even on a later line, so the comparison
    // "a < b … c > d" is read as HTML. In "1 > 0 < 2" the order is reversed and nothing matches.
    // Entities don't count as brackets.
    const std::pair<const char*, bool> cases[] = {
        {"<p>hi</p>", true},     {"a < b\nand c > d", true}, {"a &lt; b", false},
        {"**bold**", false},     {"", false},                {"1 > 0 < 2", false},
    };
    for (const auto& [content, html] : cases)
        EXPECT_EQ(NoticeContent::isHtml(QString::fromUtf8(content)), html) << content;
}

TEST(NoticeContentTest, HtmlParagraphsLinksAndImages)
{
    const QList<QVariantMap> blocks = NoticeContent::blocks(
        QStringLiteral("<p>请看 <a href=\"https://example.com/a?b=1&c=2\">官网</a> 和 <b>重点</b></p>"
                       "<img src=\"https://example.com/p.png\" width=\"120\" height=\"80\">"
                       "<p><a href=\"javascript:alert(1)\">坏链接</a> &lt;script&gt;x&lt;/script&gt;</p>"
                       "<img src=\"file:///etc/passwd\">"),
        kPrimary);
    // Four elements go in and three blocks come out: the image with a file: address leaves no
    // block behind.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].value("kind"), QStringLiteral("text"));
    const QString first = blocks[0].value("html").toString();
    // The address is escaped again when it is written, so "&c=2" appears as "&amp;c=2" inside the
    // attribute.
    EXPECT_TRUE(first.contains(QStringLiteral("<a href=\"https://example.com/a?b=1&amp;c=2\" style=\"color:#4ade80;text-decoration:underline\">官网</a>")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("<b>重点</b>")));
    EXPECT_EQ(blocks[1].value("kind"), QStringLiteral("image"));
    EXPECT_EQ(blocks[1].value("url"), QStringLiteral("https://example.com/p.png"));
    EXPECT_EQ(blocks[1].value("width").toDouble(), 120);
    // A link with another scheme stays as its text; text that looks like markup is shown as text.
    const QString last = blocks[2].value("html").toString();
    EXPECT_FALSE(last.contains(QStringLiteral("<a"))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("坏链接")));
    // The entities are decoded on reading and escaped once more on writing. Without that second
    // step the words would turn into a real tag in the rich text.
    EXPECT_TRUE(last.contains(QStringLiteral("&lt;script&gt;"))) << last.toStdString();
}

TEST(NoticeContentTest, MarkdownHeadingsLinksAndImages)
{
    const QList<QVariantMap> blocks = NoticeContent::blocks(
        QStringLiteral("# 标题\n\n正文 [链接](http://example.com) 与 `code`\n\n![图](https://example.com/i.jpg)\n\n> 引用\n"),
        kPrimary);
    ASSERT_GE(blocks.size(), 4);
    // The level is kept in a field of its own and the html carries just the bold text, with no
    // heading tag.
    EXPECT_EQ(blocks[0].value("heading").toInt(), 1);
    EXPECT_EQ(blocks[0].value("html"), QStringLiteral("<b>标题</b>"));
    EXPECT_TRUE(blocks[1].value("html").toString().contains(QStringLiteral("<a href=\"http://example.com\"")));
    EXPECT_TRUE(blocks[1].value("html").toString().contains(QStringLiteral("<code>code</code>")));
    // An image standing alone becomes its own block between the text blocks, so the quote after it
    // is at index 3.
    EXPECT_EQ(blocks[2].value("kind"), QStringLiteral("image"));
    EXPECT_EQ(blocks[2].value("url"), QStringLiteral("https://example.com/i.jpg"));
    EXPECT_TRUE(blocks[3].value("quote").toBool());
    // An empty body gives no blocks at all, not one empty block.
    EXPECT_TRUE(NoticeContent::blocks(QString(), kPrimary).isEmpty());
}

TEST(NoticeContentTest, OnlyWebLinksReachTheOpener)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com", true}, {"http://example.com/x", true}, {"javascript:alert(1)", false},
        {"file:///etc/passwd", false}, {"mailto:a@b.c", false},       {"https://", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(NoticeContent::isAllowedLink(QString::fromUtf8(url)), allowed) << url;
}

TEST(NoticeContentTest, ADeepOrHugeBodyIsOnePlainBlockCutWithAnEllipsis)
{
    // Each body breaks a different bound: the first is nested too deeply although it has four
    // visible characters, the second is flat but too long.
    const struct {
        const char* name;
        QString content;
        QString shownStart;
    } cases[] = {
        // 200,000 nested <div> (2.2 MB) around a line of text
        {"deep", QStringLiteral("<div>").repeated(200000) + QStringLiteral("<b>系统维护</b>") + QStringLiteral("</div>").repeated(200000),
         QStringLiteral("系统维护")},
        // 6 MB of text without markup (read as Markdown when it fits)
        {"huge", QStringLiteral("维护通知 ").repeated(6 * 1024 * 1024 / 5), QStringLiteral("维护通知 维护通知 ")},
    };
    for (const auto& c : cases) {
        const QList<QVariantMap> blocks = NoticeContent::blocks(c.content, kPrimary);
        ASSERT_EQ(blocks.size(), 1) << c.name;
        EXPECT_EQ(blocks[0].value("kind"), QStringLiteral("text")) << c.name;
        EXPECT_TRUE(blocks[0].value("plain").toBool()) << c.name;
        const QString text = blocks[0].value("text").toString();
        // For the nested body this also shows that the tags are removed from the plain text: it
        // starts with the words, not with "<div>".
        EXPECT_TRUE(text.startsWith(c.shownStart)) << c.name;
        // Both texts end with the ellipsis, even the nested one, whose visible text is short.
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.name;
        // The one extra character is the ellipsis itself.
        EXPECT_LE(text.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
    }
    // Beside them a notice of ordinary size keeps its formatting.
    const QList<QVariantMap> good = NoticeContent::blocks(QStringLiteral("<div><div><p>正常 <b>公告</b></p></div></div>"), kPrimary);
    ASSERT_EQ(good.size(), 1);
    // Three levels of nesting are well inside the bounds, so the block is rich and its bold text
    // survives.
    EXPECT_FALSE(good[0].value("plain").toBool());
    EXPECT_TRUE(good[0].value("html").toString().contains(QStringLiteral("<b>公告</b>")));
}

// Levels of `open` + `item` × n spread evenly over them, then the levels closed.
QString nested(const QString& open, const QString& item, const QString& close, int levels, int items)
{
    QString text;
    // Each level gets items / levels copies and the innermost one takes the remainder as well.
    // With 31 levels and 12700 cells that is 409 per level, 12679 together, and the last 21 go to
    // the innermost level, which then has 430.
    for (int level = 0; level < levels; ++level)
        text += open + item.repeated(items / levels + (level == levels - 1 ? items % levels : 0));
    return text + close.repeated(levels);
}

TEST(NoticeContentTest, AHostileBodyInsideTheSizeBoundsBecomesBoundedBlocksAndOnePlainTextCut)
{
    // The bodies of unclosed emphasis are expected to have no rich part at all, so they become a
    // single plain block. The others get their first kMaxBlocks blocks as rich text and everything
    // after that in one plain block.
    const struct {
        const char* name;
        QString content;
        int richBlocks;   // shown as rich text before the plain rest
        QString richText; // what each of them holds
    } cases[] = {
        // Qt's Markdown reader took 45 s, 17 s and 35 s (759 MB) on the first three.
        {"Markdown *a x 32000", QStringLiteral("*a").repeated(32000), 0, QString()},
        {"Markdown **a x 21000", QStringLiteral("**a").repeated(21000), 0, QString()},
        {"Markdown - a x 16000", QStringLiteral("- a\n").repeated(16000), RichTextLimit::kMaxBlocks, QStringLiteral("a")},
        // Each of these made a Loader, a Rectangle and a TextEdit per block: 7-11 s, 600-980 MB.
        {"Markdown a x 21333 paragraphs", QStringLiteral("a\n\n").repeated(21333), RichTextLimit::kMaxBlocks, QStringLiteral("a")},
        {"HTML <p>x x 16000", QStringLiteral("<p>x").repeated(16000), RichTextLimit::kMaxBlocks, QStringLiteral("x")},
        {"HTML 31 nested tables, 12700 cells",
         nested(QStringLiteral("<table><tr>"), QStringLiteral("<td>x"), QStringLiteral("</table>"), 31, 12700),
         RichTextLimit::kMaxBlocks, QStringLiteral("x")},
        {"HTML 31 nested <ol>, 12000 <li>", nested(QStringLiteral("<ol>"), QStringLiteral("<li>x"), QStringLiteral("</ol>"), 31, 12000),
         RichTextLimit::kMaxBlocks, QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        // These bodies have to pass the size and depth check, or they would take the path of the
        // test above and say nothing about the limit on blocks.
        ASSERT_TRUE(RichTextLimit::fits(c.content)) << c.name;  // inside the size and depth bounds
        const QList<QVariantMap> blocks = NoticeContent::blocks(c.content, kPrimary);
        // The extra block is the plain rest, so the number of blocks stays bounded however many
        // paragraphs, cells or list items the body has.
        ASSERT_EQ(blocks.size(), c.richBlocks + 1) << c.name;
        for (int i = 0; i < c.richBlocks; ++i) {
            EXPECT_FALSE(blocks[i].value("plain").toBool()) << c.name << " " << i;
            // Each rich block holds exactly one item. Table and list tags don't appear in it, not
            // even at 31 levels of nesting.
            EXPECT_EQ(blocks[i].value("html").toString(), c.richText) << c.name << " " << i;
        }
        const QVariantMap& rest = blocks.last();
        EXPECT_TRUE(rest.value("plain").toBool()) << c.name;
        const QString text = rest.value("text").toString();
        // The rest starts with a letter and not with "*", "-" or "<": markup is taken out of the
        // plain text too.
        EXPECT_TRUE(text.startsWith(QStringLiteral("a")) || text.startsWith(QStringLiteral("x"))) << c.name;
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.name;
        // An exact size, where the test above accepts anything up to it: enough text is left in
        // each case to fill the plain block to its limit before the ellipsis.
        EXPECT_EQ(text.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
    }
}

TEST(NoticeContentTest, AnOrdinaryRichNoticeKeepsItsEmphasisListsTablesAndPictures)
{
    const QList<QVariantMap> markdown = NoticeContent::blocks(
        QStringLiteral("# 春节活动\n\n亲爱的用户，**春节期间**全场 *八五折*，详见 [活动页](https://example.com/spring)。\n\n"
                       "![海报](https://example.com/poster.png)\n\n"
                       "- 活动时间：2 月 1 日至 2 月 15 日\n- 每个账号限购 `1` 次\n\n"
                       "| 套餐 | 活动价 |\n|---|---|\n| 月付 | **17** |\n"),
        kPrimary);
    QStringList shown;
    // Puts each block into one string, pictures as "image" plus their address, so that a single
    // comparison checks content, order and number together.
    for (const QVariantMap& block : markdown)
        shown << (block.value("kind") == QStringLiteral("image") ? QStringLiteral("image ") + block.value("url").toString()
                                                                : block.value("html").toString());
    // Nine blocks: every list item and every table cell stands alone, header cells come out bold,
    // and the line of dashes under the table header leaves nothing.
    EXPECT_EQ(shown, QStringList({
                         QStringLiteral("<b>春节活动</b>"),
                         QStringLiteral("亲爱的用户，<b>春节期间</b>全场 <i>八五折</i>，详见 <a href=\"https://example.com/spring\" "
                                        "style=\"color:#4ade80;text-decoration:underline\">活动页</a>。"),
                         QStringLiteral("image https://example.com/poster.png"),
                         QStringLiteral("活动时间：2 月 1 日至 2 月 15 日"),
                         QStringLiteral("每个账号限购 <code>1</code> 次"),
                         QStringLiteral("<b>套餐</b>"),
                         QStringLiteral("<b>活动价</b>"),
                         QStringLiteral("月付"),
                         QStringLiteral("<b>17</b>"),
                     }))
        << shown.join(u'|').toStdString();
    for (const QVariantMap& block : markdown)
        EXPECT_FALSE(block.value("plain").toBool());

    // The most blocks a notice may have are all rich, pictures among them.
    const QList<QVariantMap> full = NoticeContent::blocks(
        QStringLiteral("<p>第 <b>一</b> 段</p><img src=\"https://example.com/p.png\">").repeated(RichTextLimit::kMaxBlocks / 2), kPrimary);
    // At the limit itself no plain block is added; that starts with the first block beyond it.
    ASSERT_EQ(full.size(), RichTextLimit::kMaxBlocks);
    EXPECT_EQ(full.last().value("kind"), QStringLiteral("image"));
    // The last paragraph before the final picture is still formatted, so the limit does not cost
    // the end of the notice its markup.
    EXPECT_EQ(full[RichTextLimit::kMaxBlocks - 2].value("html"), QStringLiteral("第 <b>一</b> 段"));
}

}  // namespace notice_content_test
}  // namespace app::test
