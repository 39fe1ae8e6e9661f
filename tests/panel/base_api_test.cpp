/*
 * Exercises how BaseApi sends a request across several panel endpoints and how it turns the reply
 * into a result. The first half runs real requests against up to three fake panels and checks the
 * failover: a GET moves on after a failed connection or a faulty endpoint, a POST only when the
 * panel cannot have taken it in. The chosen endpoint is kept in AppConfigService, so a switch
 * shows there as well as in the request counts and the log. The second half needs no server and
 * feeds hand-made replies to the static parsing, status text and redaction functions.
 */
#include "fakes/cdn_error_page.h"
#include "panel/base_api.h"
#include "panel/token_service.h"
#include "panel_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Builds a reply without a server. An empty content type leaves the header out altogether, which
// is how the CDN page checks get a reply of undeclared type.
HttpResponse reply(int status, const QByteArray& body, const QByteArray& contentType = "application/json")
{
    HttpResponse response;
    response.statusCode = status;
    response.body = body;
    if (!contentType.isEmpty())
        response.headers.insert("content-type", QString::fromLatin1(contentType));
    return response;
}

class BaseApiTest : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        second.start();
        third.start();
    }

    // Puts the endpoints in force in the given order, the first being tried first. The pre-proxy
    // is off, so requests go straight to the fakes. The configuration has to be in place before
    // NetworkService is initialised.
    void useUrls(const QStringList& urls)
    {
        useConfig(configWith(urls, preProxyConfig(false, false)));
        NetworkService::instance().init();
    }

    BaseApi api{NetworkService::instance(), TokenService::instance()};
    FakePanel second;
    FakePanel third;
};

TEST_F(BaseApiTest, GetFailsOverFromARefusedEndpointAndACdnErrorPageToTheGoodOne)
{
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(refused);
    // The three endpoints fail in different ways: the first refuses the connection, the second
    // answers status 200 with an error page, and the third is good. The request needs two switches
    // to get there.
    useUrls({down, second.baseUrl(), third.baseUrl()});
    answerWithCdnErrorPage(second);
    third.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"email", "a@b.c"}}));

    const HttpResponse response = awaitTask(api.get("api/v1/user/info"));

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(second.countTo("/api/v1/user/info"), 1);
    EXPECT_EQ(third.countTo("/api/v1/user/info"), 1);
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), third.baseUrl());  // remembered
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi] ⚠️ 连接失败 (")));
    // The first attempt carries no retry number, so the second endpoint is logged as retry 1 and
    // the third as retry 2.
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.GET] URL: %1/api/v1/user/info (重试 #1)").arg(second.baseUrl())));
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi] ⚠️ 端点故障 (CDN 错误页面 (HTTP 200 但返回 HTML 错误))，已切换到: %1")
                                 .arg(third.baseUrl())));
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.GET] URL: %1/api/v1/user/info (重试 #2)").arg(third.baseUrl())));
    // The parser is given the value under "data" and not the whole reply, so it can read "email"
    // directly.
    const auto parsed = BaseApi::handleResponse<QString>(
        response, [](const Json& data) { return QString::fromStdString(data.at("email").get<std::string>()); });
    EXPECT_TRUE(parsed.success);
    EXPECT_EQ(parsed.data, QString("a@b.c"));
}

TEST_F(BaseApiTest, AttemptsAreBoundedToFourAndTheLastErrorIsThrown)
{
    // Six dead endpoints are more than the limit, so it is the limit and not the end of the list
    // that stops the attempts.
    QStringList urls;
    for (int i = 0; i < 6; ++i)
        urls << QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    useUrls(urls);
    EXPECT_THROW(awaitTask(api.get("api/v1/user/info")), NetworkException);
    // Four attempts make three switches: the first three failures are each logged before moving
    // on, and the fourth is thrown.
    EXPECT_EQ(log.count("[BaseApi] ⚠️ 连接失败"), 3);
    EXPECT_TRUE(log.contains("(重试 #3)"));
    EXPECT_FALSE(log.contains("(重试 #4)"));
}

TEST_F(BaseApiTest, SingleEndpointAndJsonErrorsAreNotRetried)
{
    useUrls({panel.baseUrl()});
    // An HTML 502 comes from a gateway, but with one endpoint there is nowhere to go. The reply is
    // returned to the caller, and handleResponse turns it into the message.
    panel.route("GET", "/api/v1/user/info", FakeResponse::text("<html>bad gateway</html>", "text/html", 502));
    const HttpResponse gateway = awaitTask(api.get("api/v1/user/info"));
    EXPECT_EQ(panel.countTo("/api/v1/user/info"), 1);
    const auto result = BaseApi::handleResponse<Json>(gateway, [](const Json& j) { return j; });
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QString("服务器网关错误，请稍后再试"));
    EXPECT_EQ(result.code, 502);

    // The panel itself answered a JSON 404: no endpoint switch even with two endpoints.
    useUrls({panel.baseUrl(), second.baseUrl()});
    panel.route("GET", "/api/v1/user/plan", FakePanel::v2Error("套餐不存在", 404));
    const HttpResponse missing = awaitTask(api.get("api/v1/user/plan"));
    // The JSON body shows that the panel itself answered, and another endpoint would only lead to
    // the same answer.
    EXPECT_EQ(second.requests().size(), 0);
    EXPECT_EQ(BaseApi::handleResponse<Json>(missing, [](const Json& j) { return j; }).message, QString("套餐不存在"));
}

TEST_F(BaseApiTest, PostMovesToAnotherEndpointOnlyWhenItNeverLeft)
{
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(refused);
    // The refused endpoint comes first: a connection that was never made cannot have delivered the
    // order, so sending it to the next endpoint cannot create it twice.
    useUrls({down, panel.baseUrl(), second.baseUrl()});
    panel.route("POST", "/api/v1/user/order/save", FakePanel::v2Data("T123"));
    const HttpResponse saved = awaitTask(api.post("api/v1/user/order/save", {{"plan_id", 1}}));
    EXPECT_EQ(saved.statusCode, 200);
    EXPECT_EQ(panel.countTo("/api/v1/user/order/save"), 1);

    // A read time-out after sending: thrown, never sent elsewhere, the endpoint stays.
    panel.route("POST", "/api/v1/user/comm/withdraw", [](const RecordedRequest&) {
        FakeResponse r;
        r.hang = true;
        return r;
    });
    EXPECT_THROW(awaitTask(api.post("api/v1/user/comm/withdraw", {{"withdraw_account", "x"}})), NetworkException);
    EXPECT_EQ(panel.countTo("/api/v1/user/comm/withdraw"), 1);
    // The second panel is next in line, so a repeated withdrawal would have shown up here.
    EXPECT_EQ(second.requests().size(), 0);
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), panel.baseUrl());
}

// What the first of two endpoints answers a POST with, and whether the POST goes on to the second:
// only replies that prove the panel never took the request in move it (and the chosen endpoint).
TEST_F(BaseApiTest, PostRepliesThatProveThePanelNeverTookItMoveItAndTheEndpoint)
{
    // Used with status 502 and with status 200. The POST is held back both times, because a
    // gateway may report 502 after the origin has already acted.
    const QByteArray gatewayPage = "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                                   "Gateway</h1></center><hr><center>nginx</center></body></html>";
    const QByteArray timeoutPage = "<html><head><title>504 Gateway Time-out</title></head><body><center>"
                                   "<h1>504 Gateway Time-out</h1></center><hr><center>nginx</center></body></html>";
    const QByteArray notFoundPage = "<html><head><title>404 Not Found</title></head><body><center><h1>404 Not "
                                    "Found</h1></center><hr><center>nginx</center></body></html>";
    // The text says 522 in all the CDN rows, yet the rows with 520 and 524 stay while the one with
    // 521 moves, so for these the HTTP status decides and not the page.
    const QByteArray cloudflare = "<!DOCTYPE html><html><head><title>example.com | 522: Connection timed out"
                                  "</title></head><body>cloudflare Error code 522</body></html>";
    const struct {
        const char* name;
        FakeResponse reply;
        bool moves;
    } cases[] = {
        {"HTML 404 page", FakeResponse::text(notFoundPage, "text/html", 404), true},
        {"HTML 405 page", FakeResponse::text("<html><body>405 Not Allowed</body></html>", "text/html", 405), true},
        {"CDN 521 origin down", FakeResponse::text(cloudflare, "text/html", 521), true},
        {"CDN 522 connect time-out", FakeResponse::text(cloudflare, "text/html", 522), true},
        {"CDN 523 origin unreachable", FakeResponse::text(cloudflare, "text/html", 523), true},
        {"CDN 525 handshake failed", FakeResponse::text(cloudflare, "text/html", 525), true},
        {"CDN 526 bad origin certificate", FakeResponse::text(cloudflare, "text/html", 526), true},
        {"status-200 CDN page 403", FakeResponse::text(cdnErrorPage(), "text/html"), true},
        {"status-200 CDN page 404", FakeResponse::text(notFoundPage, "text/html"), true},
        // The origin may have run it: held back, the reply is returned.
        {"status-200 CDN page 502", FakeResponse::text(gatewayPage, "text/html"), false},
        {"status-200 CDN page 504", FakeResponse::text(timeoutPage, "text/html"), false},
        {"HTML 502", FakeResponse::text(gatewayPage, "text/html", 502), false},
        {"HTML 503", FakeResponse::text("<html>service unavailable</html>", "text/html", 503), false},
        {"HTML 504 gateway time-out", FakeResponse::text(timeoutPage, "text/html", 504), false},
        {"CDN 520 unknown origin reply", FakeResponse::text(cloudflare, "text/html", 520), false},
        {"CDN 524 origin time-out", FakeResponse::text(cloudflare, "text/html", 524), false},
        {"JSON 404 of the panel", FakePanel::v2Error("套餐不存在", 404), false},
        {"JSON 405 of the panel", FakePanel::v2Error("不允许", 405), false},
        {"HTML 200 that is no error page", FakeResponse::text("<html><body>hello</body></html>", "text/html"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that moved has left the second panel chosen. Setting the endpoints again makes
        // each row begin at the first one.
        useUrls({panel.baseUrl(), second.baseUrl()});
        // The counts below are per row, so requests of earlier rows have to be forgotten.
        panel.clearRequests();
        second.clearRequests();
        panel.route("POST", "/api/v1/passport/auth/login", c.reply);
        second.route("POST", "/api/v1/passport/auth/login", FakePanel::v2Data({{"auth_data", "tok"}}));
        const HttpResponse response = awaitTask(api.post("api/v1/passport/auth/login", {{"email", "a@b.c"}}, false));
        EXPECT_EQ(panel.countTo("/api/v1/passport/auth/login"), 1);
        EXPECT_EQ(second.countTo("/api/v1/passport/auth/login"), c.moves ? 1 : 0);
        // A moved POST returns the second panel's 200, a held one the first panel's own status,
        // for example 504. The status-200 pages give 200 either way, so for them the counts and
        // the chosen endpoint tell the difference.
        EXPECT_EQ(response.statusCode, c.moves ? 200 : c.reply.status);
        EXPECT_EQ(AppConfigService::instance().currentApiUrl(), c.moves ? second.baseUrl() : panel.baseUrl());
    }

    // The last endpoint's reply is returned as it is, whatever it says.
    useUrls({panel.baseUrl(), second.baseUrl()});
    // Both endpoints give a page that would move a POST. The first one does move it; the second
    // has no successor, so its page is returned with status 200 and no exception.
    panel.route("POST", "/api/v1/user/ticket/save", FakeResponse::text(cdnErrorPage(), "text/html"));
    second.route("POST", "/api/v1/user/ticket/save", FakeResponse::text(cdnErrorPage(), "text/html"));
    const HttpResponse last = awaitTask(api.post("api/v1/user/ticket/save", {{"subject", "s"}}));
    EXPECT_EQ(last.statusCode, 200);
    EXPECT_EQ(second.countTo("/api/v1/user/ticket/save"), 1);
    EXPECT_EQ(third.requests().size(), 0);
}

TEST_F(BaseApiTest, GetAlsoMovesOnACdnPageThatSaysTheOriginWasNotReached)
{
    useUrls({panel.baseUrl(), second.baseUrl()});
    // The page is marked by its status here, so the log gives HTTP 521 as the reason, where the
    // status-200 page of the first test is named as a CDN error page.
    panel.route("GET", "/api/v1/user/info", FakeResponse::text("<html>cloudflare 521</html>", "text/html", 521));
    second.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"email", "a@b.c"}}));
    const HttpResponse response = awaitTask(api.get("api/v1/user/info"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), second.baseUrl());
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi] ⚠️ 端点故障 (HTTP 521)，已切换到: %1").arg(second.baseUrl())));
}

TEST_F(BaseApiTest, PostFormSendsTheTokenAndTheFormOnce)
{
    useUrls({panel.baseUrl()});
    awaitTask(TokenService::instance().saveToken("tok-abc"));
    panel.route("POST", "/api/v1/user/order/checkout", FakePanel::v2Data("https://pay.example/x"));
    const HttpResponse response = awaitTask(
        api.postForm("api/v1/user/order/checkout", FormData{{"trade_no", "T1"}, {"method", "2"}}));
    EXPECT_EQ(response.statusCode, 200);
    const RecordedRequest sent = panel.requestsTo("/api/v1/user/order/checkout").first();
    // The token goes out exactly as saved, with no scheme put in front of it.
    EXPECT_EQ(sent.header("authorization"), "tok-abc");
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
    // The fields keep the order in which FormData lists them.
    EXPECT_EQ(sent.body, "trade_no=T1&method=2");
    EXPECT_FALSE(log.joined().contains("tok-abc"));
}

// What the user writes to support and what the panel answers never reach the log, nor does a token:
// requests and replies are logged by method, path, status and size.
TEST_F(BaseApiTest, BodiesReachTheLogAsTheirSizeOnly)
{
    useUrls({panel.baseUrl()});
    awaitTask(TokenService::instance().saveToken("tok-abc"));
    // The reply carries private text and a token of its own, so both directions of the traffic are
    // covered.
    const Json answer{{"data", {{"message", "客服的回答 reply-text"}, {"token", "reply-token"}}}};
    panel.route("POST", "/api/v1/user/ticket/reply", FakeResponse::json(answer));
    // The same content with status 500 goes through the error logging, which writes a different
    // line from the one for a good reply.
    panel.route("POST", "/api/v1/user/ticket/broken", FakeResponse::json(answer, 500));
    panel.route("POST", "/api/v1/user/ticket/form", FakeResponse::json(answer));
    const Json body{{"id", 7}, {"message", "我的私事 ticket-text"}, {"token", "body-token"}};

    for (const char* path : {"api/v1/user/ticket/reply", "api/v1/user/ticket/broken"}) {
        const HttpResponse response = awaitTask(api.post(path, body));
        // The result is not looked at; parsing is run so that whatever it logs is searched below
        // too.
        BaseApi::handleResponse<Json>(response, [](const Json& data) { return data; });
    }
    const HttpResponse form = awaitTask(api.postForm(
        "api/v1/user/ticket/form", FormData{{"message", "我的私事 ticket-text"}, {"token", "body-token"}}));
    BaseApi::handleResponse<Json>(form, [](const Json& data) { return data; });

    // Each private text is looked for by its Chinese part and by its ASCII part, so a log that
    // garbles the Chinese would still be caught by the other.
    for (const char* secret : {"ticket-text", "我的私事", "reply-text", "客服的回答", "body-token", "reply-token", "tok-abc"})
        EXPECT_FALSE(log.joined().contains(QString::fromUtf8(secret))) << secret;
    const QString reply = panel.baseUrl() + QStringLiteral("/api/v1/user/ticket/reply");
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.post] URL: ") + reply));
    // The size is that of the serialised JSON in UTF-8 bytes, so a Chinese character counts as
    // three.
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.post] Data: %1 bytes").arg(body.dump().size())));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] RESPONSE[200] => PATH: ") + reply));
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi] Response: status 200, content-type application/json, %1 bytes")
                                 .arg(answer.dump().size())));
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi] Response: status 500, content-type application/json, ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NetworkService] Error Response: content-type application/json, ")));
    // The form's size is taken from what the panel received, since encoding makes it longer than
    // the plain fields. If no request arrived, value(0) gives an empty one and the check fails
    // without an out-of-range access.
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.postForm] Data: %1 bytes")
                                 .arg(panel.requestsTo("/api/v1/user/ticket/form").value(0).body.size())));
}

TEST(BaseApiTables, StatusTexts)
{
    // Known codes have a text of their own. The others fall into two groups: 201 and 418 get the
    // general request failure, 501 and 599 the general server error, each with the code in it.
    const std::pair<int, const char*> cases[] = {
        {400, "请求参数错误"},
        {401, "登录已过期，请重新登录"},
        {403, "登录已过期，请重新登录"},
        {404, "接口不存在，请检查服务器配置"},
        {405, "请求方式不被允许，请检查服务器配置"},
        {408, "请求超时，请稍后再试"},
        {429, "请求过于频繁，请稍后再试"},
        {500, "服务器内部错误"},
        {502, "服务器网关错误，请稍后再试"},
        {503, "服务器维护中，请稍后再试"},
        {504, "服务器响应超时，请稍后再试"},
        {201, "请求失败 (201)"},
        {418, "请求失败 (418)"},
        {501, "服务器错误 (501)，请稍后再试"},
        {599, "服务器错误 (599)，请稍后再试"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(BaseApi::httpStatusText(status), text) << status;
        EXPECT_EQ(BaseApi::httpStatusMessage(status), text) << status;
        // A named operation is put in front: for 500 this gives 获取用户信息失败：服务器内部错误.
        EXPECT_EQ(BaseApi::httpStatusMessage(status, "获取用户信息"), QStringLiteral("获取用户信息失败：") + text);
    }
}

TEST(BaseApiTables, ReplyHandling)
{
    // Returns what it is given, so the results show exactly which part of the reply handleResponse
    // passes to a parser.
    const auto whole = [](const Json& value) { return value; };
    // An empty operation means the message gets no prefix. The expected code is the HTTP status,
    // for failures with status 200 as well.
    struct Case {
        const char* name;
        HttpResponse response;
        QString operation;
        bool success;
        QString message;
        std::optional<int> code;
    };
    // A message from the panel wins over the client's own text and gets no prefix: 划转 with 余额不足
    // stays 余额不足, while without a message it becomes 划转失败. Validation errors of a 422 are written
    // out as text. A status of 201 counts as a failure, and so does a 200 whose data is false or
    // whose body is not JSON.
    const Case cases[] = {
        {"401 with message", reply(401, R"({"message":"token expired"})"), {}, false, "token expired", 401},
        {"403 without message", reply(403, "{}"), {}, false, "登录已过期，请重新登录", 403},
        {"422 errors", reply(422, R"({"errors":{"email":["x"]}})"), {}, false, "{email: [x]}", 422},
        {"422 bare", reply(422, "{}"), {}, false, "验证失败", 422},
        {"201 without message", reply(201, "{}"), {}, false, "请求失败 (201)", 201},
        {"non-JSON 500", reply(500, "oops", "text/plain"), "获取用户信息", false, "获取用户信息失败：服务器内部错误", 500},
        {"200 not JSON", reply(200, "<p>hi</p>", "text/html"), "获取套餐", false, "获取套餐失败：服务器返回了无效的数据格式", 200},
        {"200 bad JSON", reply(200, "{oops"), {}, false, "服务器返回了无效的数据格式", 200},
        {"data false with message", reply(200, R"({"data":false,"message":"余额不足"})"), "划转", false, "余额不足", 200},
        {"data false bare", reply(200, R"({"data":false})"), "划转", false, "划转失败", 200},
        {"500 JSON array", reply(500, "[1]"), {}, false, "服务器内部错误", 500},
    };
    for (const auto& c : cases) {
        const auto result = BaseApi::handleResponse<Json>(c.response, whole, c.operation);
        EXPECT_EQ(result.success, c.success) << c.name;
        EXPECT_EQ(result.message.value_or(QString()), c.message) << c.name;
        EXPECT_EQ(result.code, c.code) << c.name;
    }

    // With data null there is nothing to unwrap, so the parser gets the whole object, message
    // included. It is a success, unlike data false.
    const auto nullData = BaseApi::handleResponse<Json>(reply(200, R"({"data":null,"message":"ok"})"), whole);
    ASSERT_TRUE(nullData.success);
    EXPECT_EQ(*nullData.data, (Json{{"data", nullptr}, {"message", "ok"}}));
    // A top-level array has no data member and is handed over whole.
    EXPECT_EQ(*BaseApi::handleResponse<Json>(reply(200, "[1,2]"), whole).data, Json::array({1, 2}));

    // A CDN-looking page longer than 2048 characters is no CDN page: it is invalid data.
    const HttpResponse longPage = reply(200, cdnErrorPage(2049), "text/html");
    EXPECT_EQ(longPage.body.size(), 2049);
    EXPECT_FALSE(BaseApi::isCdnErrorPage(longPage));
    EXPECT_TRUE(BaseApi::isCdnErrorPage(reply(200, cdnErrorPage(1500), "text/html")));
    // No content type is given, so the page has to be recognised from its body.
    EXPECT_TRUE(BaseApi::isCdnErrorPage(reply(200, "<html><title>502 Bad Gateway</title></html>", "")));
    // The code has to stand alone as a number: 5020 contains 502 but is no error code.
    EXPECT_FALSE(BaseApi::isCdnErrorPage(reply(200, "<html><title>5020 x</title></html>", "")));
    EXPECT_EQ(BaseApi::handleResponse<Json>(longPage, whole, "获取套餐").message,
              QString("获取套餐失败：服务器返回了无效的数据格式"));

    EXPECT_TRUE(BaseApi::handleBoolResponse(reply(200, R"({"data":true})")).success);
    // The boolean form follows the same rules: data false is a refusal, and the operation 签到 gives
    // 签到失败 when the panel sends no message.
    const auto refused = BaseApi::handleBoolResponse(reply(200, R"({"data":false})"), "签到");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, QString("签到失败"));
    EXPECT_EQ(BaseApi::handleBoolResponse(reply(400, R"({"message":"已签到"})")).message, QString("已签到"));
    // The body is not JSON and no operation is named, so only the text for 503 remains.
    EXPECT_EQ(BaseApi::handleBoolResponse(reply(503, "down", "text/plain")).message, QString("服务器维护中，请稍后再试"));
}

TEST(BaseApiTables, TextBodiesWithoutCharsetAreUtf8)
{
    EXPECT_EQ(reply(200, "\xe4\xbd\xa0\xe5\xa5\xbd", "text/plain").text(), "你好");
    // The same two characters as above, as two bytes each in GBK: a declared charset takes
    // precedence over the UTF-8 default.
    EXPECT_EQ(reply(200, "\xc4\xe3\xba\xc3", "text/plain; charset=GBK").text(), "你好");
    // The charset may be written in quotes, which must not become part of its name.
    EXPECT_EQ(reply(200, "\xe9", "text/plain; charset=\"iso-8859-1\"").text(), "é");
}

TEST(BaseApiTables, Redaction)
{
    // The header's name decides what is masked, and the harmless one beside it stays readable.
    const HttpHeaders headers{{"Authorization", "a-very-long-token-value-1234567890"}, {"Accept", "application/json"}};
    EXPECT_EQ(BaseApi::redactHeadersForLog(headers), "{Authorization: [REDACTED], Accept: application/json}");
    // An absent body is written as null, and a plain string appears without JSON quotes.
    EXPECT_EQ(BaseApi::redactForLog(std::optional<Json>()), "null");
    EXPECT_EQ(BaseApi::redactForLog(Json("plain")), "plain");
    // Masking goes into nested objects: the inner token is hidden while its neighbour n is kept.
    EXPECT_EQ(BaseApi::redactForLog(Json{{"email", "a@b.c"}, {"password", "pw"}, {"nested", {{"token", "t"}, {"n", 1}}}}),
              "{email: a@b.c, password: [REDACTED], nested: {token: [REDACTED], n: 1}}");
    EXPECT_EQ(BaseApi::redactCookieForLog(std::nullopt), "null");
    // A cookie is masked as a whole, its names included.
    EXPECT_EQ(BaseApi::redactCookieForLog(QString("uid=1")), "[REDACTED]");
    // The repeated password is a field of its own and has to be masked like the first.
    EXPECT_EQ(BaseApi::redactSspanelDataForLog(FormData{{"email", "e"}, {"passwd", "p"}, {"repasswd", "p"}}),
              "{email: e, passwd: [REDACTED], repasswd: [REDACTED]}");
}

}  // namespace
