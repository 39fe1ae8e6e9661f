// The ticket rows and conversations as both panel families give them: status, new-reply badge,
// times and the comment text without markup.

#include "common/test_support.h"
#include "panel/panel_json.h"
#include "support/ticket_list_model.h"
#include "support/ticket_records.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

QString localText(qint64 seconds, const char* format)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QString::fromLatin1(format));
}

TEST(TicketRecords, SSPanelRowStatusAndNewReply)
{
    struct Case {
        const char* name;
        Json row;
        std::optional<QString> userName;
        bool closed;
        bool newReply;
    };
    const QString me = QStringLiteral("demo");
    const Case cases[] = {
        {"closed, answered by staff", {{"id", 3}, {"title", "a"}, {"status", 0}, {"user_name", "客服"}}, me, true, false},
        {"no status is open", {{"id", 3}, {"title", "a"}}, me, false, false},
        {"open, answered by staff", {{"id", 3}, {"title", "a"}, {"status", 1}, {"user_name", "客服"}}, me, false, true},
        {"open, last written by me", {{"id", 3}, {"title", "a"}, {"status", 1}, {"user_name", "demo"}}, me, false, false},
        {"row without user_name", {{"id", 3}, {"title", "a"}, {"status", 1}}, me, false, false},
        {"row with empty user_name", {{"id", 3}, {"title", "a"}, {"user_name", ""}}, me, false, false},
        {"user with empty name", {{"id", 3}, {"title", "a"}, {"user_name", "客服"}}, QString(), false, false},
        {"no user", {{"id", 3}, {"title", "a"}, {"user_name", "客服"}}, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TicketListItem item = TicketListItem::fromSSPanel(SSPanelTicket::fromJson(c.row), c.userName);
        EXPECT_EQ(item.isClosed(), c.closed);
        EXPECT_EQ(item.hasNewReply && !item.isClosed(), c.newReply);
        EXPECT_EQ(TicketText::statusText(item.status), c.closed ? QStringLiteral("已关闭") : QStringLiteral("进行中"));
        EXPECT_FALSE(item.preview);
    }
}

TEST(TicketRecords, CardTimeAndModelRoles)
{
    const qint64 created = 1709773500;  // some minutes past a full hour
    const qint64 updated = created + 3 * 86400 + 61;
    QList<TicketListItem> items;
    items << TicketListItem::fromTicket(Ticket::fromJson(
        {{"id", 1}, {"subject", "<b>粗体</b>"}, {"message", "第一句"}, {"created_at", created}, {"updated_at", updated}}));
    items << TicketListItem::fromTicket(Ticket::fromJson({{"id", 2}, {"subject", "b"}, {"created_at", created}}));
    items << TicketListItem::fromTicket(Ticket::fromJson({{"id", 3}, {"subject", "c"}, {"status", 1}}));
    // An SSPanel row with a new reply that is closed shows no badge.
    TicketListItem closedAnswered = TicketListItem::fromSSPanel(
        SSPanelTicket::fromJson({{"id", 4}, {"title", "d"}, {"status", 0}, {"user_name", "客服"}}), QStringLiteral("demo"));
    closedAnswered.hasNewReply = true;
    items << closedAnswered;

    TicketListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems(items);
    ASSERT_EQ(model.count(), 4);
    auto value = [&](int row, TicketListModel::Role role) { return model.data(model.index(row), role); };
    EXPECT_EQ(value(0, TicketListModel::TimeTextRole).toString(), localText(updated, "yyyy-MM-dd HH:mm"));
    EXPECT_EQ(value(1, TicketListModel::TimeTextRole).toString(), localText(created, "yyyy-MM-dd HH:mm"));
    EXPECT_EQ(value(2, TicketListModel::TimeTextRole).toString(), QString());
    // The subject is kept as typed: the view shows it as plain text.
    EXPECT_EQ(value(0, TicketListModel::SubjectRole).toString(), QStringLiteral("<b>粗体</b>"));
    EXPECT_EQ(value(0, TicketListModel::PreviewRole).toString(), QStringLiteral("第一句"));
    EXPECT_EQ(value(1, TicketListModel::PreviewRole).toString(), QString());
    EXPECT_EQ(value(2, TicketListModel::StatusTextRole).toString(), QStringLiteral("已关闭"));
    EXPECT_EQ(value(2, TicketListModel::StatusColorRole).value<QColor>(), QColor(QStringLiteral("#6B7280")));
    EXPECT_EQ(value(0, TicketListModel::StatusColorRole).value<QColor>(), QColor(QStringLiteral("#10B981")));
    EXPECT_FALSE(value(3, TicketListModel::HasNewReplyRole).toBool());
    model.setItems({});
    EXPECT_EQ(model.count(), 0);
}

TEST(TicketRecords, CommentTextWithoutMarkup)
{
    struct Case {
        const char* name;
        std::optional<QString> body;
        QString text;
    };
    const Case cases[] = {
        {"absent", std::nullopt, QString()},
        {"entity-written tags stay as text", QStringLiteral("<b>&lt;b&gt;粗&lt;/b&gt;</b>"), QStringLiteral("<b>粗</b>")},
        {"no-break space", QStringLiteral("<p>two&nbsp;words</p>"), QStringLiteral("two words")},
        {"escaped ampersand before lt", QStringLiteral("a &amp;lt; b"), QStringLiteral("a &lt; b")},
        {"trimmed", QStringLiteral("  <p>\n 好的 \n</p>  "), QStringLiteral("好的")},
        {"only markup", QStringLiteral("<br/><p></p>"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TicketText::withoutMarkup(c.body), c.text);
    }
}

TEST(TicketRecords, ConversationsOfBothPanels)
{
    const qint64 t = 1709773500;
    // V2Board-style: messages in the panel's order; a message text where a list belongs gives none.
    const TicketDetail v2 = TicketDetail::fromPanel(PanelTicketDetail::fromJson(
        {{"id", 7}, {"subject", "无法连接"}, {"status", 1},
         {"message", Json::array({Json{{"id", 1}, {"is_me", true}, {"message", "你好"}, {"created_at", t}},
                                  Json{{"id", 2}, {"message", nullptr}}})}}));
    EXPECT_EQ(v2.id, 7);
    EXPECT_TRUE(v2.isClosed());
    ASSERT_EQ(v2.messages.size(), 2);
    EXPECT_TRUE(v2.messages[0].mine);
    EXPECT_EQ(v2.messages[0].timeText(), localText(t, "MM-dd HH:mm"));
    EXPECT_FALSE(v2.messages[1].mine);
    EXPECT_EQ(v2.messages[1].text, QString());
    EXPECT_EQ(v2.messages[1].timeText(), QString());
    EXPECT_TRUE(TicketDetail::fromPanel(PanelTicketDetail::fromJson({{"id", 8}, {"message", "一段文字"}})).messages.isEmpty());
    EXPECT_FALSE(TicketDetail::fromPanel(PanelTicketDetail::fromJson({{"id", 8}})).isClosed());

    // SSPanel Metron: status 0 is closed; staff comments are not mine; bodies lose their markup.
    const TicketDetail ss = TicketDetail::fromSSPanel(SSPanelTicketDetail::fromJson(
        {{"ticket", {{"id", 5}, {"title", "节点"}, {"status", 0}}},
         {"comments", Json::array({Json{{"content", "<p>two&nbsp;words</p>"}, {"datetime", t}},
                                   Json{{"comment", "<b>&lt;i&gt;</b>"}, {"is_admin", 1}}})}}));
    EXPECT_EQ(ss.id, 5);
    EXPECT_EQ(ss.subject, QStringLiteral("节点"));
    EXPECT_TRUE(ss.isClosed());
    ASSERT_EQ(ss.messages.size(), 2);
    EXPECT_EQ(ss.messages[0].text, QStringLiteral("two words"));
    EXPECT_TRUE(ss.messages[0].mine);
    EXPECT_EQ(ss.messages[1].text, QStringLiteral("<i>"));
    EXPECT_FALSE(ss.messages[1].mine);
    EXPECT_FALSE(TicketDetail::fromSSPanel(SSPanelTicketDetail::fromJson({{"id", 5}})).isClosed());
}

}  // namespace
}  // namespace app::test
