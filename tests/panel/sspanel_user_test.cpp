// The SSPanel Metron user API: user record and its conversion, subscription link, invitations and
// the traffic log.
#include "sspanel_test_support.h"

#include "panel/sspanel_metron_subscription_service.h"
#include "panel/sspanel_metron_user_api.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

class SspanelUserTest : public SspanelPanelTest {
protected:
    // Replaces the "info" member of "/getuserinfo".
    void answerInfo(const Json& info)
    {
        // Wraps the given value as a successful reply, so a failure in a test comes from the
        // content of "info" and not from the frame around it.
        panel.route(QStringLiteral("GET"), QStringLiteral("/getuserinfo"), FakeResponse::json({{"ret", 1}, {"info", info}}));
    }
};

TEST(SspanelUserModel, ConversionToTheCommonUser)
{
    // Mixes numbers and numeric strings on purpose, as id, money and d come as text while class
    // and u are numbers. Each has to convert to the same type in the common user.
    const Json info = {{"user",
                        {{"id", "12"},
                         {"email", "a@b.c"},
                         {"user_name", "alice"},
                         {"class", 2},
                         {"class_expire", "2030-05-06 07:08:09"},
                         {"money", "12.345"},
                         {"transfer_enable", 1000},
                         {"u", 10.7},
                         {"d", "20"},
                         {"telegram_id", 99},
                         {"isAbleToCheckin", true}}},
                       {"gravatar", "https://g/x"},
                       {"subInfo", {{"clash", "https://s/clash"}}}};
    const User user = SSPanelUser::fromJson(info).toUser();
    EXPECT_EQ(user.id, 12);
    // The common user has no class, so the class number serves as the plan id.
    EXPECT_EQ(user.planId, 2);
    EXPECT_EQ(user.expiredAt, QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9)).toSecsSinceEpoch());
    // Money and traffic are rounded differently. The balance is kept in hundredths and rounded, so
    // "12.345" gives 1235, while u drops its fraction and 10.7 gives 10.
    EXPECT_EQ(user.balance, 1235);
    EXPECT_EQ(user.u, 10);
    EXPECT_EQ(user.d, 20);
    EXPECT_EQ(user.telegramId, 99);
    EXPECT_EQ(user.username, QStringLiteral("alice"));
    EXPECT_EQ(user.avatar, QStringLiteral("https://g/x"));
    EXPECT_EQ(user.subscribeUrl, QStringLiteral("https://s/clash"));

    // Changes a copy to reach the empty cases: class 0 means no plan, an unreadable expiry means
    // no date, and missing money means a balance of 0. None of these makes the record fail.
    Json plain = info;
    plain["user"]["class"] = 0;
    plain["user"]["class_expire"] = "soon";
    plain["user"].erase("money");
    const User second = SSPanelUser::fromJson(plain).toUser();
    EXPECT_FALSE(second.planId);
    EXPECT_FALSE(second.expiredAt);
    EXPECT_EQ(second.balance, 0);
    EXPECT_EQ(second.email, QStringLiteral("a@b.c"));

    // Two things do make it fail: no "user" object, and a telegram_id that is a string. The id
    // accepts text, so this strictness differs from field to field.
    EXPECT_THROW(SSPanelUser::fromJson(Json{{"gravatar", "x"}}), std::exception);
    Json mistyped = info;
    mistyped["user"]["telegram_id"] = "99";
    EXPECT_THROW(SSPanelUser::fromJson(mistyped), std::exception);
}

TEST_F(SspanelUserTest, UserInfoFromThePanel)
{
    signInDemo();
    const SSPanelResult<SSPanelUser> result = awaitTask(SSPanelMetronUserApi().getUserInfo());
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.data->email, FakeSspanelPanel::demoEmail());
    EXPECT_EQ(result.data->userClass, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronUserApi] Response: HTTP 200, ")));
    // The log may show that the panel answered, but neither of these two texts may appear in it,
    // so a change that logs the body would break the test.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("node-secret")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("/link/demo")));

    // The reply passes the ret check in both cases here and fails later, in the parser: first for
    // a mistyped telegram_id, then for want of an "info" member. The user sees the same message
    // for both.
    answerInfo(Json{{"user", {{"telegram_id", "7"}}}});
    EXPECT_EQ(awaitTask(SSPanelMetronUserApi().getUserInfo()).message, QStringLiteral("服务器返回了无效的数据格式"));
    panel.route(QStringLiteral("GET"), QStringLiteral("/getuserinfo"), FakeResponse::json({{"ret", 1}}));
    EXPECT_EQ(awaitTask(SSPanelMetronUserApi().getUserInfo()).message, QStringLiteral("服务器返回了无效的数据格式"));
}

TEST_F(SspanelUserTest, SubscriptionLinkPrefersANonEmptyClashLink)
{
    signInDemo();
    const QString link = panel.subscribeUrl(FakeSspanelPanel::demoEmail());
    // The panel offers both links, and the one for clash is chosen. The plain link is a prefix of
    // it, so the log check below rules out both.
    EXPECT_EQ(awaitTask(SSPanelMetronSubscriptionService().getSubscribeUrl()), link + QStringLiteral("&clash=1"));
    EXPECT_FALSE(log.joined().contains(link));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronSubscriptionService] 获取到订阅链接: [REDACTED]")));

    struct Case {
        Json subInfo;
        std::optional<QString> expected;
    };
    // An absent link and an empty one are not the same: with no "link" member "C" is returned, but
    // with an empty one the result is none even though "clash" is set. The last row needs
    // Json::object(), because empty braces would make a null value.
    const Case cases[] = {
        {{{"link", "L"}, {"clash", ""}}, QStringLiteral("L")},  // an empty "clash" falls back to "link"
        {{{"link", "L"}}, QStringLiteral("L")},
        {{{"clash", "C"}}, QStringLiteral("C")},
        {{{"link", ""}, {"clash", "C"}}, std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subInfo.dump());
        answerInfo({{"user", {{"email", "a@b.c"}}}, {"subInfo", c.subInfo}});
        EXPECT_EQ(awaitTask(SSPanelMetronSubscriptionService().getSubscribeUrl()), c.expected);
    }
    // Clears the scripted reply as well as the sessions, so that the request meets a signed-out
    // panel and not the last answer of the table above.
    panel.revokeSessions();
    panel.clearRoutes();
    EXPECT_EQ(awaitTask(SSPanelMetronSubscriptionService().getSubscribeUrl()), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronSubscriptionService] 获取用户信息失败")));
}

TEST_F(SspanelUserTest, InvitationsAndTrafficLog)
{
    signInDemo();
    const SSPanelResult<SSPanelInviteInfo> invite = awaitTask(SSPanelMetronUserApi().getInviteInfo());
    ASSERT_TRUE(invite.success) << invite.message.value_or(QString()).toStdString();
    EXPECT_EQ(invite.data->code, QStringLiteral("INV1"));
    EXPECT_EQ(invite.data->codePayback, 20);
    EXPECT_EQ(invite.data->inviteNum, 3);
    EXPECT_DOUBLE_EQ(invite.data->paybacksSum, 12.5);
    // The invitation data is fetched by POST although the call only reads, so the method is
    // checked explicitly.
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/getuserinviteinfo")).value(0).method, QStringLiteral("POST"));

    const auto logs = awaitTask(SSPanelMetronUserApi().getTrafficLogs());
    ASSERT_TRUE(logs.success);
    ASSERT_EQ(logs.data->size(), 2);
    EXPECT_EQ(logs.data->at(0).nodeName, QStringLiteral("香港 01"));
    // The traffic stays the panel's own text, unit included; it is not a number to calculate with.
    EXPECT_EQ(logs.data->at(0).traffic, QStringLiteral("1.5GB"));
    const RecordedRequest request = panel.requestsTo(QStringLiteral("/user/ajax_data/table/traffic_log")).value(0);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("pagination[perpage]")), QStringLiteral("100"));
    EXPECT_EQ(request.header(QStringLiteral("x-requested-with")), QStringLiteral("XMLHttpRequest"));

    const QString path = QStringLiteral("/user/ajax_data/table/traffic_log");
    struct Case {
        FakeResponse reply;
        bool success;
        QString message;
    };
    // The presence of "error" decides, not its value: even null means failure. Its message is
    // shown if it has one. A reply with no rows is an empty success, a row with nothing but an id
    // fails the list, and status 500 has a wording of its own here, unlike in the ret check.
    const Case cases[] = {
        {FakeResponse::json({{"error", nullptr}}), false, QStringLiteral("请求失败")},
        {FakeResponse::json({{"error", {{"message", "无权限"}}}}), false, QStringLiteral("无权限")},
        {FakeResponse::json({{"ret", 1}}), true, {}},
        {FakeResponse::json({{"data", Json::array({{{"id", "1"}}})}}), false, QStringLiteral("获取流量日志失败，请稍后重试")},
        {FakeResponse::text("<html></html>"), false, QStringLiteral("服务器返回了 HTML 页面")},
        {FakeResponse::withStatus(500), false, QStringLiteral("服务器内部错误")},
    };
    for (const Case& c : cases) {
        panel.route(QStringLiteral("GET"), path, c.reply);
        const auto result = awaitTask(SSPanelMetronUserApi().getTrafficLogs());
        EXPECT_EQ(result.success, c.success);
        // The successful row leaves its message empty, so the text is compared for failures alone.
        if (!c.success)
            EXPECT_EQ(result.message, c.message);
    }
}

}  // namespace
}  // namespace app::test
