// The one bound of rich text from outside: what fits is read as markup, what does not is shown as
// plain text, cut, with "…". Good forms beside the hostile ones.

#include "ui/rich_text_limit.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

QString nestedDivs(int levels, const QString& inner = QString())
{
    return QStringLiteral("<div>").repeated(levels) + inner + QStringLiteral("</div>").repeated(levels);
}

TEST(RichTextLimitTest, WhatFitsAndWhatDoesNot)
{
    const QString longParagraphs = QStringLiteral("<p>一段公告 text</p>\n").repeated(2000);  // 36 KB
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
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("<h1>维护通知</h1>\n  <p>今晚 &amp; 明早<br/>暂停&nbsp;服务 &lt;b&gt;</p>"
                                                     "<style>p { color: red }</style><script>alert(1)</script><p>谢谢</p>")),
              QStringLiteral("维护通知\n今晚 & 明早\n暂停 服务 <b>\n谢谢…"));
    // Plain text keeps its own line breaks and spaces.
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("第一行\n\n  第二行 a < b")), QStringLiteral("第一行\n\n  第二行 a < b…"));
    // A document of nothing but nesting shows only the mark that it was cut.
    EXPECT_EQ(RichTextLimit::plainCut(nestedDivs(200000)), QStringLiteral("…"));
    EXPECT_EQ(RichTextLimit::plainCut(nestedDivs(200000, QStringLiteral("深处的字"))), QStringLiteral("深处的字…"));
    // A tag without its end takes the rest of the text.
    EXPECT_EQ(RichTextLimit::plainCut(QStringLiteral("前面<a href=\"x")), QStringLiteral("前面…"));
}

TEST(RichTextLimitTest, AHugeTextIsCutToTheBound)
{
    const QString huge = QStringLiteral("公告正文 ").repeated(6 * 1024 * 1024 / 5);  // 6 MB
    const QString shown = RichTextLimit::plainCut(huge);
    EXPECT_EQ(shown.size(), RichTextLimit::kMaxPlainChars + 1);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_TRUE(huge.startsWith(shown.chopped(1)));

    const QString html = QStringLiteral("<p>公告 <b>正文</b></p>").repeated(300000);  // 5.4 MB
    const QString cutHtml = RichTextLimit::plainCut(html);
    EXPECT_LE(cutHtml.size(), RichTextLimit::kMaxPlainChars + 1);
    EXPECT_TRUE(cutHtml.startsWith(QStringLiteral("公告 正文\n公告 正文\n")));
    EXPECT_TRUE(cutHtml.endsWith(QChar(0x2026)));
}

TEST(RichTextLimitTest, CutAndRichOrPlainHtml)
{
    EXPECT_EQ(RichTextLimit::cut(QStringLiteral("短句")), QStringLiteral("短句"));
    EXPECT_EQ(RichTextLimit::cut(QStringLiteral("abcdef"), 3), QStringLiteral("abc…"));

    const QString good = QStringLiteral("<p><b>说明</b></p>");
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(good), good);
    const QString deep = nestedDivs(100, QStringLiteral("<b>a</b>&lt;i&gt;\nb"));
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(deep), QStringLiteral("a&lt;i&gt; b…"));
    EXPECT_EQ(RichTextLimit::richOrPlainHtml(QString(70000, QLatin1Char('y')) + QStringLiteral("\nz")).size(),
              RichTextLimit::kMaxPlainChars + 1);
}

}  // namespace
