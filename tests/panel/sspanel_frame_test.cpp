// The SSPanel Metron request frame: the response check, cookie extraction and the requests as the
// panel receives them.
#include "sspanel_test_support.h"

#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_metron_ticket_api.h"

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Sets just the status and the body and leaves the headers at their defaults, so what the check
// decides in these tests comes from those two values and the requested field.
HttpResponse reply(int status, const QByteArray& body)
{
    HttpResponse response;
    response.statusCode = status;
    response.body = body;
    return response;
}

// The payload as its JSON text, or "none".
SSPanelResult<QString> checkReply(const HttpResponse& response, std::optional<QString> field = std::nullopt)
{
    // With no field named, the check picks the payload itself; with one, it takes that member.
    // Dumping the payload to text lets one table compare objects and an absent payload alike, and
    // ordered_json keeps the members in the order received, so a whole reply compares as plain
    // text.
    return SSPanelMetronBaseApi::handleResponse<QString>(
        response,
        [](const std::optional<Json>& payload) {
            return payload ? QString::fromStdString(payload->dump()) : QStringLiteral("none");
        },
        field);
}

// Fixes which test wins when several could apply. The status comes first: 403 gives the
// expired-login text although its body "x" is not JSON, and 201 fails although its body says ret
// 1. With 200 the body is then tested for being empty, for HTML, for its format and last for ret.
TEST(SspanelResponseCheck, TableOfReplies)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<QString> field;
        bool success;
        QString text;  // the payload on success, the message otherwise
    };
    // Some rows sit on an edge. The HTML test skips leading white space but is case-sensitive, so
    // "<HTML>" ends as invalid data. A ret of "1" as a string is invalid data, while a missing ret
    // is an ordinary failure that shows msg. A null "data" counts as absent, so the whole reply
    // becomes the payload; a named field that is absent is still a success, with an empty payload.
    const Case cases[] = {
        {200, "", {}, false, QStringLiteral("响应为空")},
        {200, "  \n<!DOCTYPE html><html></html>", {}, false, QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置")},
        {200, "<html><body/></html>", {}, false, QStringLiteral("服务器返回了 HTML 页面，请检查服务器配置")},
        {200, "<HTML></HTML>", {}, false, QStringLiteral("服务器返回了无效的数据格式")},
        {200, R"({"ret":"1","data":1})", {}, false, QStringLiteral("服务器返回了无效的数据格式")},
        {200, R"({"ret":1,"msg":5})", {}, false, QStringLiteral("服务器返回了无效的数据格式")},
        {200, R"([1,2])", {}, false, QStringLiteral("服务器返回了无效的数据格式")},
        {200, R"({"ret":0})", {}, false, QStringLiteral("请求失败")},
        {200, R"({"msg":"没有 ret"})", {}, false, QStringLiteral("没有 ret")},
        {200, R"({"ret":0,"msg":"余额不足"})", {}, false, QStringLiteral("余额不足")},
        {200, R"({"ret":1,"data":null,"x":2})", {}, true, QStringLiteral(R"({"ret":1,"data":null,"x":2})")},
        {200, R"({"ret":1,"data":{"a":1}})", {}, true, QStringLiteral(R"({"a":1})")},
        {200, R"({"ret":1,"info":{"a":1}})", QStringLiteral("info"), true, QStringLiteral(R"({"a":1})")},
        {200, R"({"ret":1})", QStringLiteral("info"), true, QStringLiteral("none")},
        {401, "", {}, false, QStringLiteral("登录已过期，请重新登录")},
        {403, "x", {}, false, QStringLiteral("登录已过期，请重新登录")},
        {404, "", {}, false, QStringLiteral("接口不存在，请检查服务器配置")},
        {405, "", {}, false, QStringLiteral("请求方式不被允许，请检查服务器配置")},
        {429, "", {}, false, QStringLiteral("请求过于频繁，请稍后再试")},
        {502, "", {}, false, QStringLiteral("服务器网关错误，请稍后再试")},
        {503, "", {}, false, QStringLiteral("服务器维护中，请稍后再试")},
        {201, R"({"ret":1})", {}, false, QStringLiteral("请求失败 (201)")},
        {400, "", {}, false, QStringLiteral("请求失败 (400)")},
        {408, "", {}, false, QStringLiteral("请求失败 (408)")},
        {500, "", {}, false, QStringLiteral("服务器错误 (500)，请稍后再试")},
        {504, "", {}, false, QStringLiteral("服务器错误 (504)，请稍后再试")},
    };
    for (const Case& c : cases) {
        // Many rows expect the same message, so a failure is traced by body and status together;
        // the body alone would not tell the empty 401, 404 and 405 rows apart.
        SCOPED_TRACE(c.body.toStdString() + " / " + std::to_string(c.status));
        const SSPanelResult<QString> result = checkReply(reply(c.status, c.body), c.field);
        EXPECT_EQ(result.success, c.success);
        if (c.success) {
            // The fatal form is needed because the next line dereferences the optional.
            ASSERT_TRUE(result.data);
            EXPECT_EQ(*result.data, c.text);
        } else {
            // A failed result must hold no data, so that callers cannot pick up a half-read
            // payload.
            EXPECT_FALSE(result.data);
            EXPECT_EQ(result.message, c.text);
        }
    }
}

// Covers the two ends of the parser's work: msg travels along with a success, and an exception
// thrown by the parser becomes a failed result and does not reach the caller.
TEST(SspanelResponseCheck, SuccessCarriesMsgAndAThrowingParserIsInvalidData)
{
    const auto ok = checkReply(reply(200, R"({"ret":1,"msg":"购买成功"})"));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.message, QStringLiteral("购买成功"));

    LogCapture log;
    // The lambda never returns, so its result type has to be written out; it would otherwise be
    // deduced as void and not fit the int payload. The exception's text goes to the log, while the
    // user sees the general message.
    const auto failed = SSPanelMetronBaseApi::handleResponse<int>(
        reply(200, R"({"ret":1})"), [](const std::optional<Json>&) -> int { throw std::runtime_error("bad row"); });
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, QStringLiteral("服务器返回了无效的数据格式"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Parse error: bad row")));
}

// Several cookies arrive in one header value joined by ", ", which is the form the extraction has
// to split. The header name is stored in lower case.
HttpResponse withCookies(const QString& setCookie)
{
    HttpResponse response;
    response.headers.insert(QStringLiteral("set-cookie"), setCookie);
    return response;
}

TEST(SspanelCookies, ExtractionKeepsListedNamesInFirstOrder)
{
    struct Case {
        QString header;
        std::optional<QString> cookie;
    };
    // In the first row the comma inside the expires date must not start a new cookie, and
    // "phpsessid" comes out as "PHPSESSID". In the fifth, PHPSESSID=a and PhpSessId=b are one
    // cookie: the later value b wins but keeps the first position, ahead of email. uid and UID
    // stay two cookies, since their case is significant. An entry without a name is dropped, and
    // x%40y is not decoded.
    const Case cases[] = {
        {QStringLiteral("phpsessid=abc; path=/, uid=5; expires=Thu, 01-Jan-2037 00:00:00 GMT; path=/, tracking=1"),
         QStringLiteral("PHPSESSID=abc; uid=5")},
        {QStringLiteral("UID=7; path=/"), QStringLiteral("UID=7")},
        {QStringLiteral("=abc, key=k1"), QStringLiteral("key=k1")},
        {QStringLiteral("tracking=1, other=2"), std::nullopt},
        {QStringLiteral("PHPSESSID=a, email=x%40y, PhpSessId=b"), QStringLiteral("PHPSESSID=b; email=x%40y")},
        {QStringLiteral("uid=1, UID=2"), QStringLiteral("uid=1; UID=2")},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        EXPECT_EQ(SSPanelMetronBaseApi::extractCookies(withCookies(c.header)), c.cookie);
    }
    // A response without the header gives no cookie string at all, not an empty one. The log must
    // show that cookies were found without showing their values, here "abc".
    EXPECT_EQ(SSPanelMetronBaseApi::extractCookies(HttpResponse{}), std::nullopt);
    EXPECT_FALSE(log.joined().contains(QStringLiteral("abc")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Extracted cookies: [REDACTED]")));
}

class SspanelFrameTest : public SspanelPanelTest {};

TEST_F(SspanelFrameTest, RequestsCarryCookieFormAndUriEncodedPut)
{
    // Must come before the requests: the API takes the cookie from the token service, and the
    // returned copy is what the recorded headers are compared with.
    const QString cookie = signInDemo();
    panel.route(QStringLiteral("PUT"), QStringLiteral("/put-here"), FakeResponse::json({{"ret", 1}}));
    SSPanelMetronBaseApi api;
    // The results of the three calls are dropped on purpose; the test looks at what the panel
    // recorded and at the log, not at the answers.
    awaitTask(api.get(QStringLiteral("/get-here?a=1"), {{QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}}));
    awaitTask(api.post(QStringLiteral("/post-here"), FormData{{QStringLiteral("passwd"), QStringLiteral("p w")},
                                                            {QStringLiteral("pwd"), QStringLiteral("secret1")}}));
    awaitTask(api.put(QStringLiteral("/put-here"),
                      FormData{{QStringLiteral("content"), QStringLiteral("工单 (a)!")}, {QStringLiteral("s"), QStringLiteral("0")}}));

    // value(0) yields an empty record when nothing was received, so a lost request shows up as
    // failed comparisons and not as an access outside the list.
    const RecordedRequest get = panel.requestsTo(QStringLiteral("/get-here")).value(0);
    EXPECT_EQ(get.header(QStringLiteral("cookie")), cookie);
    EXPECT_EQ(get.header(QStringLiteral("accept")), QStringLiteral("application/json"));
    EXPECT_EQ(get.header(QStringLiteral("x-requested-with")), QStringLiteral("XMLHttpRequest"));
    EXPECT_EQ(get.query.toString(), QStringLiteral("a=1"));
    const RecordedRequest post = panel.requestsTo(QStringLiteral("/post-here")).value(0);
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.header(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(post.form().queryItemValue(QStringLiteral("passwd"), QUrl::FullyDecoded), QStringLiteral("p w"));
    const RecordedRequest put = panel.requestsTo(QStringLiteral("/put-here")).value(0);
    // The PUT body is compared byte by byte because its encoding is part of the contract: Chinese
    // characters become UTF-8 percent escapes, a space becomes %20 and not "+", and the
    // parentheses and the exclamation mark stay as they are.
    EXPECT_EQ(put.body, QByteArray("content=%E5%B7%A5%E5%8D%95%20(a)!&s=0"));
    EXPECT_EQ(put.header(QStringLiteral("cookie")), cookie);

    // Nothing secret in the log: not the cookie, not the passwords, not what the user wrote; the
    // forms by their size.
    EXPECT_FALSE(log.joined().contains(cookie));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret1")));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("工单")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Cookie: [REDACTED]")));
    // The size logged is that of the encoded body, not of the typed text. For the PUT above it is
    // 37 bytes: 8 for "content=", 18 for the two characters, 3 for the space, 4 for "(a)!" and 4
    // for "&s=0".
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Data: %1 bytes").arg(post.body.size())));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Data: %1 bytes").arg(put.body.size())));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] Response: HTTP 200, ")));
}

TEST_F(SspanelFrameTest, BaseEndingInSlashGivesDoubleSlash)
{
    // Base and path are joined as plain text, so a base ending in "/" and a path starting with one
    // give "//". The log line pins this, and a change that trims the base has to change this test
    // too.
    usePanel({panel.sspanelUrl() + QLatin1Char('/')});
    awaitTask(SSPanelMetronBaseApi().get(QStringLiteral("/getuserinfo")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronBaseApi] GET ") + panel.sspanelUrl() +
                             QStringLiteral("//getuserinfo")));
}

}  // namespace
}  // namespace app::test
