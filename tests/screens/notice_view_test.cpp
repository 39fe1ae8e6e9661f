// The notice dialog as the user sees it when the panel is hostile: a body too deep or too large is
// shown as plain text, cut, with "…"; a header picture or a picture in the body that streams without
// end fails in its place. The pictures come from a hostile server on loopback.

#include "common/page_window.h"
#include "common/test_support.h"
#include "fakes/hostile_panel.h"
#include "module/qml_modules.h"
#include "screens/home/notice_detail_dialog.h"
#include "ui/rich_text_limit.h"

#include <QDateTime>
#include <QQuickStyle>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// The properties are read by name and compared through toInt(), so the QML enum values are needed
// as plain numbers.
constexpr int kImageError = 3;  // Image.Error
constexpr int kPlainText = 0;   // TextEdit.PlainText
constexpr int kRichText = 1;    // TextEdit.RichText

// For rich text the text property returns markup, so the visible characters are fetched with
// getText() over the range from 0 to the edit's length. The call goes by name because the item's
// class is private to Qt Quick.
QString plainTextOf(QQuickItem* edit)
{
    QString text;
    QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0),
                              Q_ARG(int, edit->property("length").toInt()));
    return text;
}

// Lists an item before its children, depth first. The tests rely on this order: the first text
// edit found is the first block of the body, and the last one is the plain remainder.
QList<QQuickItem*> allItems(QQuickItem* item)
{
    QList<QQuickItem*> items{item};
    for (QQuickItem* child : item->childItems())
        items << allItems(child);
    return items;
}

// True only if the item and every visual ancestor are visible, so a label inside a hidden part of
// the dialog does not count.
bool shown(QQuickItem* item)
{
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible())
            return false;
    }
    return true;
}

// Shows the real dialog QML in a window, with pictures served by a local server that can send
// without end.
class NoticeViewTest : public AppTest {
protected:
    void SetUp() override
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        // The reply begins like a PNG, so the client takes it for a picture, and then goes on for
        // 2^40 generated bytes, far more than a test could ever receive. The shift needs a 64-bit
        // one, since shifting an int by 40 is undefined.
        HostilePanel::Reply endless;
        endless.contentType = "image/png";
        endless.body = QByteArray("\x89PNG\r\n\x1a\n", 8);
        endless.generatedBytes = qint64(1) << 40;
        endless.announce = false;
        server.route("/endless.png", endless);
        server.start();
    }
    void TearDown() override { pages.close(); }

    // Every notice has the endless header picture by default. Tests that are not about it reset
    // imgUrl, so they need not wait for it to fail.
    Notice notice(const QString& content) const
    {
        Notice n;
        n.id = 7;
        n.title = QStringLiteral("系统公告");
        n.content = content;
        n.imgUrl = server.apiUrl() + QStringLiteral("/endless.png");
        n.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 0)).toSecsSinceEpoch();
        return n;
    }
    QQuickItem* showNotice(NoticeDetailDialog& model)
    {
        QQuickItem* item = pages.show(QStringLiteral("qrc:/Pendrix/Home/NoticeDetailDialog.qml"),
                                      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}}, QSize(400, 700),
                                      PageWindow::Height::Own);
        // Lets bindings and layout settle before a test looks through the items.
        spinFor(100ms);
        return item;
    }
    // The text edits on view, in reading order. Each rich block with text and the plain remainder
    // is one edit, so the size of this list tells how the body was split.
    QList<QQuickItem*> bodies(QQuickItem* root) const
    {
        QList<QQuickItem*> edits;
        for (QQuickItem* item : allItems(root)) {
            if (item->inherits("QQuickTextEdit") && shown(item))
                edits << item;
        }
        return edits;
    }
    // Unlike bodies(), this keeps hidden items, because a header picture that has failed is hidden
    // and its status must still be read.
    QList<QQuickItem*> images(QQuickItem* root) const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* item : allItems(root)) {
            if (item->inherits("QQuickImage"))
                found << item;
        }
        return found;
    }

    HostilePanel server;
    PageWindow pages;
};

TEST_F(NoticeViewTest, ADeepOrHugeNoticeShowsCutPlainText)
{
    // The first body is 200,000 times 5 characters of opening tags and 6 of closing tags around
    // four characters of text. The second is 6 characters repeated 1,048,576 times, with no markup
    // at all, so it tests size alone.
    const struct {
        const char* name;
        QString content;
        QString start;
    } cases[] = {
        {"200,000 nested <div> (2.2 MB)",
         QStringLiteral("<div>").repeated(200000) + QStringLiteral("深层公告") + QStringLiteral("</div>").repeated(200000),
         QStringLiteral("深层公告")},
        {"6 MB of text", QStringLiteral("很长的公告 ").repeated(6 * 1024 * 1024 / 6), QStringLiteral("很长的公告 很长的公告")},
    };
    for (const auto& c : cases) {
        NoticeDetailDialog model(notice(c.content), std::nullopt, {});
        QQuickItem* root = showNotice(model);
        const QList<QQuickItem*> edits = bodies(root);
        // One edit means that no rich block was made: the whole body has become a single plain
        // text.
        ASSERT_EQ(edits.size(), 1) << c.name;
        EXPECT_EQ(edits[0]->property("textFormat").toInt(), kPlainText) << c.name;
        const QString text = edits[0]->property("text").toString();
        // The nested body must start with its text, so the tags before it have been removed and
        // not shown as characters.
        EXPECT_TRUE(text.startsWith(c.start)) << c.name;
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.name;
        // The limit counts the kept characters; the one extra is the "…" at the end.
        EXPECT_LE(text.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
        // The header picture that streams without end fails and is hidden.
        const QList<QQuickItem*> pictures = images(root);
        ASSERT_EQ(pictures.size(), 1) << c.name;
        // The picture fails only after the client has given up on the stream, hence the long
        // limit. The short spin afterwards lets the dialog react to the new status.
        ASSERT_TRUE(waitUntil([&] { return pictures[0]->property("status").toInt() == kImageError; }, 60s)) << c.name;
        spinFor(50ms);
        EXPECT_FALSE(pictures[0]->isVisible()) << c.name;
    }
}

TEST_F(NoticeViewTest, AnEndlessPictureInTheBodyShowsItsFailureAndTheTextStaysRich)
{
    NoticeDetailDialog model(notice(QStringLiteral("<p>活动 <b>开始</b></p><img src=\"%1/endless.png\"><p>谢谢</p>").arg(server.apiUrl())),
                             std::nullopt, {});
    QQuickItem* root = showNotice(model);
    const QList<QQuickItem*> edits = bodies(root);
    // The picture splits the body, so the paragraphs before and after it are separate edits and
    // both stay rich.
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[0]->property("textFormat").toInt(), kRichText);
    EXPECT_EQ(plainTextOf(edits[0]), QStringLiteral("活动 开始"));
    const QList<QQuickItem*> pictures = images(root);
    ASSERT_EQ(pictures.size(), 2);  // the header and the one in the body
    ASSERT_TRUE(waitUntil([&] {
        return pictures[0]->property("status").toInt() == kImageError && pictures[1]->property("status").toInt() == kImageError;
    }, 60s));
    spinFor(50ms);
    bool failureShown = false;
    // The failure label must be on view; that an item with this text exists is not enough.
    for (QQuickItem* item : allItems(root))
        failureShown = failureShown || (item->property("text").toString() == QStringLiteral("图片加载失败") && shown(item));
    EXPECT_TRUE(failureShown);
}

// Levels of `open` + `item` × n spread evenly over them, then the levels closed.
QString nested(const QString& open, const QString& item, const QString& close, int levels, int items)
{
    QString text;
    // The division's remainder goes to the innermost level. For 12,700 cells on 31 levels each
    // level gets 409, and the last gets 409 + 21 = 430. levels must be above zero.
    for (int level = 0; level < levels; ++level)
        text += open + item.repeated(items / levels + (level == levels - 1 ? items % levels : 0));
    return text + close.repeated(levels);
}

// Bodies inside the size and depth bounds that froze the client for 7 to 45 s: Qt's Markdown reader on
// emphasis runs and long lists, and an item for every block. Each is now at most kMaxBlocks rich blocks
// and the rest as one plain text, cut with "…".
TEST_F(NoticeViewTest, AHostileNoticeInsideTheBoundsShowsBoundedBlocksAndThenCutPlainText)
{
    // The bodies are about 64,000 characters each or less in the five simple cases, such as 32,000
    // times "*a". The emphasis runs are to give no rich block at all, while the lists, paragraphs
    // and tables fill every block allowed before the rest turns plain.
    const struct {
        const char* name;
        QString content;
        int rich;  // rich blocks shown before the plain text
    } cases[] = {
        {"Markdown *a x 32000", QStringLiteral("*a").repeated(32000), 0},
        {"Markdown **a x 21000", QStringLiteral("**a").repeated(21000), 0},
        {"Markdown - a x 16000", QStringLiteral("- a\n").repeated(16000), RichTextLimit::kMaxBlocks},
        {"Markdown a x 21333 paragraphs", QStringLiteral("a\n\n").repeated(21333), RichTextLimit::kMaxBlocks},
        {"HTML <p>x x 16000", QStringLiteral("<p>x").repeated(16000), RichTextLimit::kMaxBlocks},
        {"HTML 31 nested tables, 12700 cells",
         nested(QStringLiteral("<table><tr>"), QStringLiteral("<td>x"), QStringLiteral("</table>"), 31, 12700),
         RichTextLimit::kMaxBlocks},
        {"HTML 31 nested <ol>, 12000 <li>", nested(QStringLiteral("<ol>"), QStringLiteral("<li>x"), QStringLiteral("</ol>"), 31, 12000),
         RichTextLimit::kMaxBlocks},
    };
    for (const auto& c : cases) {
        Notice n = notice(c.content);
        n.imgUrl.reset();
        NoticeDetailDialog model(n, std::nullopt, {});
        QQuickItem* root = showNotice(model);
        const QList<QQuickItem*> edits = bodies(root);
        // The extra edit is the plain text that holds everything after the rich blocks.
        ASSERT_EQ(edits.size(), c.rich + 1) << c.name;
        for (int i = 0; i < c.rich; ++i)
            ASSERT_EQ(edits[i]->property("textFormat").toInt(), kRichText) << c.name << " " << i;
        QQuickItem* rest = edits.last();
        EXPECT_EQ(rest->property("textFormat").toInt(), kPlainText) << c.name;
        const QString text = rest->property("text").toString();
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << c.name;
        // Here the length must be exact, not just within the limit: so much text is left after the
        // rich blocks that the remainder always reaches the cut.
        EXPECT_EQ(text.size(), RichTextLimit::kMaxPlainChars + 1) << c.name;
        // The whole dialog stays a few items per block, and the button still answers.
        EXPECT_LT(allItems(root).size(), 6 * RichTextLimit::kMaxBlocks) << c.name;
        bool button = false;
        for (QQuickItem* item : allItems(root))
            button = button || (item->property("text").toString() == QStringLiteral("我知道了") && shown(item));
        EXPECT_TRUE(button) << c.name;
    }
}

TEST_F(NoticeViewTest, AnOrdinaryRichNoticeShowsItsEmphasisListTableAndPicture)
{
    // Without hostile input nothing may be cut or turned plain. The body is Markdown with one of
    // each kind: heading, emphasis, picture, list, code and table.
    Notice n = notice(QStringLiteral("# 春节活动\n\n亲爱的用户，**春节期间**全场 *八五折*。\n\n![海报](%1/endless.png)\n\n"
                                     "- 活动时间：2 月 1 日起\n- 每个账号限购 `1` 次\n\n| 套餐 | 活动价 |\n|---|---|\n| 月付 | 17 |\n")
                          .arg(server.apiUrl()));
    n.imgUrl.reset();
    NoticeDetailDialog model(n, std::nullopt, {});
    QQuickItem* root = showNotice(model);
    QStringList shownText;
    // Every list item and table cell is an edit of its own, so eight texts are expected: the
    // heading, the paragraph, two items and four cells.
    for (QQuickItem* edit : bodies(root)) {
        EXPECT_EQ(edit->property("textFormat").toInt(), kRichText);
        shownText << plainTextOf(edit);
    }
    EXPECT_EQ(shownText, QStringList({QStringLiteral("春节活动"), QStringLiteral("亲爱的用户，春节期间全场 八五折。"),
                                      QStringLiteral("活动时间：2 月 1 日起"), QStringLiteral("每个账号限购 1 次"),
                                      QStringLiteral("套餐"), QStringLiteral("活动价"), QStringLiteral("月付"), QStringLiteral("17")}));
    // Block 0 is the heading and block 1 the paragraph. Its markup is checked in the model because
    // the plain text above cannot show that the bold survived.
    EXPECT_TRUE(model.blocks().at(1).toMap().value(QStringLiteral("html")).toString().contains(QStringLiteral("<b>春节期间</b>")));
    EXPECT_EQ(images(root).size(), 2);  // the header's (hidden) and the one in the body
}

}  // namespace
