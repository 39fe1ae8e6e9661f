// The card-shop client against a card shop on loopback: the reply check, the models' strict reading,
// the captcha's session cookie and what each POST carries.

#include "faka_support.h"

#include "panel/faka_api.h"

namespace app::test {
namespace faka_api_test {

using Json = nlohmann::ordered_json;

// The message of the FakaException that the task ends with; fails the test for anything else.
template <typename T>
QString refusal(QCoro::Task<T> task)
{
    try {
        // A QCoro task can only be moved, and awaitTask() rethrows here whatever the coroutine
        // threw.
        awaitTask(std::move(task));
    } catch (const FakaException& error) {
        return error.message();
    } catch (const std::exception& error) {
        // ADD_FAILURE instead of FAIL(), which returns without a value and so cannot stand in a
        // function that returns a QString. The caller then goes on with an empty string.
        ADD_FAILURE() << "not a refusal: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no refusal";
    return {};
}

// True only when the task throws a std::exception that is no FakaException. Success and a shop
// refusal both give false, and nothing is reported here, so the result has to be wrapped in
// EXPECT_TRUE.
template <typename T>
bool failsOtherwise(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const FakaException&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

class FakaApiTest : public FakaTest {};

// Keeps the two kinds of failure apart: a reply the client understands but rejects ends in a
// FakaException with a text for the user, an unreadable one in some other exception.
TEST_F(FakaApiTest, ReplyCheckTurnsStatusesAndShopCodesIntoTheirTexts)
{
    FakaApi& api = FakaApi::instance();
    const QString path = QStringLiteral("/user/api/index/data");
    struct Case {
        FakeResponse reply;
        QString text;
    };
    // The rows fix an order of precedence. A bad HTTP status wins over the body, so code 200 under
    // status 500 gives "HTTP 500". Then message goes before msg, a null message counts as absent,
    // and with neither text the default 请求失败 is used. A missing code is a refusal too, not a
    // success.
    const Case cases[] = {
        {FakeResponse::json({{"code", 400}, {"msg", "分类已关闭"}}), QStringLiteral("分类已关闭")},
        {FakeResponse::json({{"code", 400}, {"message", "参数错误"}, {"msg", "不是这个"}}), QStringLiteral("参数错误")},
        {FakeResponse::json({{"code", 400}, {"message", nullptr}, {"msg", "用 msg"}}), QStringLiteral("用 msg")},
        {FakeResponse::json({{"code", 400}}), QStringLiteral("请求失败")},
        {FakeResponse::json({{"msg", "没有 code"}}), QStringLiteral("没有 code")},
        {FakeResponse::json(Json::object()), QStringLiteral("请求失败")},
        {FakeResponse::json({{"code", 200}, {"data", Json::array()}}, 500), QStringLiteral("HTTP 500")},
        {FakeResponse::text("oops", "text/plain", 502), QStringLiteral("HTTP 502")},
    };
    for (const Case& c : cases) {
        // Each pass relies on route() replacing the answer set for the same method and path by the
        // pass before.
        shop.route("GET", path, c.reply);
        EXPECT_EQ(refusal(api.getCategories()), c.text);
    }

    // A body that is no JSON object, or a code or message of another kind: the reader's own error.
    const FakeResponse unreadable[] = {
        FakeResponse::text("<html>maintenance</html>", "text/html"),
        FakeResponse::json(Json::array({1, 2})),
        FakeResponse::json({{"code", "200"}, {"data", Json::array()}}),
        FakeResponse::json({{"code", 400}, {"msg", 12}}),
        FakeResponse::json({{"code", 200}, {"data", {{"id", 1}}}}),  // data must be a list
    };
    for (const FakeResponse& reply : unreadable) {
        shop.route("GET", path, reply);
        // The row with code 400 and msg 12 belongs here although its code is a refusal: the
        // numeric text cannot be read, so no FakaException comes of it.
        EXPECT_TRUE(failsOtherwise(api.getCategories())) << reply.body.toStdString();
    }

    // Code 200 without data: empty lists, but detail and order creation fail.
    shop.route("GET", path, FakeResponse::json({{"code", 200}}));
    EXPECT_TRUE(awaitTask(api.getCategories()).isEmpty());
    shop.route("GET", "/user/api/index/commodityDetail", FakeResponse::json({{"code", 200}}));
    EXPECT_TRUE(failsOtherwise(api.getCommodityDetail(11)));
}

// Walks from the fake shop's own stock to hand-made replies. The first half checks values that are
// read correctly, the second which deviations the reader tolerates and which make it throw.
TEST_F(FakaApiTest, ListsAndDetailAreReadStrictly)
{
    FakaApi& api = FakaApi::instance();
    const QList<FakaCategory> categories = awaitTask(api.getCategories());
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories.at(1).name, QStringLiteral("会员激活码"));

    const QList<FakaCommodity> members = awaitTask(api.getCommodities(2));
    const RecordedRequest request = shop.requestsTo(QStringLiteral("/user/api/index/commodity")).last();
    // Compared as text, so the order of the parameters counts as well. The caller gives just the
    // category; page 1 and limit 20 come from the client.
    EXPECT_EQ(request.url.query(), QStringLiteral("categoryId=2&page=1&limit=20"));
    // SetUp() reset the session and no captcha has been fetched since, so there is no cookie to
    // send.
    EXPECT_TRUE(request.header(QStringLiteral("cookie")).isEmpty());
    ASSERT_EQ(members.size(), 2);
    EXPECT_DOUBLE_EQ(members.at(0).price, 9.9);
    EXPECT_EQ(members.at(0).stock, 25);
    // The cover stays a path relative to the shop; the client does not put the base URL in front.
    EXPECT_EQ(members.at(0).cover, QStringLiteral("/assets/cover/11.png"));
    EXPECT_FALSE(members.at(1).isAvailable());
    // Category 0 is not a filter: it yields four commodities where category 2 gave two.
    const QList<FakaCommodity> all = awaitTask(api.getCommodities(0));
    ASSERT_EQ(all.size(), 4);
    EXPECT_TRUE(all.at(3).isAvailable());  // delivered by hand, nothing in stock

    const FakaCommodityDetail detail = awaitTask(api.getCommodityDetail(11));
    EXPECT_EQ(detail.stock, 25);
    EXPECT_TRUE(detail.passwordRequired);
    EXPECT_TRUE(detail.description->contains(QStringLiteral("自动发货")));

    struct Case {
        const char* what;
        Json detail;
        bool readable;
    };
    // Tolerance depends on the field. A widget given as text is ignored, but a widget list is read
    // element by element, so one numeric name fails the reply. The id 5.0 stays a floating-point
    // number in nlohmann::json and is not taken for the integer 5. The explicit Json around the
    // name pair makes it an object; bare braces would give the array ["name", 1].
    const Case cases[] = {
        {"password_status true is no password", {{"id", 5}, {"password_status", true}}, true},
        {"widget that is no list is ignored", {{"id", 5}, {"widget", "[]"}}, true},
        {"nulls read as absent", {{"id", 5}, {"name", nullptr}, {"cover", nullptr}}, true},
        {"contact_type as text", {{"id", 5}, {"contact_type", "1"}}, false},
        {"widget element with a numeric name", {{"id", 5}, {"widget", Json::array({Json{{"name", 1}}})}}, false},
        {"price as text", {{"id", 5}, {"price", "9.9"}}, false},
        {"id as real", {{"id", 5.0}}, false},
        {"no id", {{"name", "x"}}, false},
    };
    for (const Case& c : cases) {
        shop.route("GET", "/user/api/index/commodityDetail", FakeResponse::json({{"code", 200}, {"data", c.detail}}));
        if (c.readable) {
            // None of the readable rows holds a usable name or password flag, so both have to come
            // out at their defaults, whether the field is null, missing or of an ignored kind.
            const FakaCommodityDetail read = awaitTask(api.getCommodityDetail(5));
            EXPECT_FALSE(read.passwordRequired) << c.what;
            EXPECT_EQ(read.name, QString()) << c.what;
        } else {
            EXPECT_TRUE(failsOtherwise(api.getCommodityDetail(5))) << c.what;
        }
    }

    // One bad order row refuses the whole query reply.
    shop.route("POST", "/user/api/index/query",
               FakeResponse::json({{"code", 200},
                                   {"data", Json::array({Json{{"id", 1}, {"trade_no", "A"}},
                                                         Json{{"id", 2}, {"pay", {{"name", "x"}}}}})}}));
    EXPECT_TRUE(failsOtherwise(api.queryOrders(QStringLiteral("a@b.c"), QString())));
}

// The steps build on one another: each captcha reply sets, replaces or drops the session, and the
// order after it shows what the client then sends. Moving a step changes the cookie expected
// later.
TEST_F(FakaApiTest, CaptchaOpensTheSessionThatPostsCarry)
{
    FakaApi& api = FakaApi::instance();
    const std::optional<QByteArray> image = awaitTask(api.getCaptcha());
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, FakeCardShop::captchaImage());
    const RecordedRequest captcha = shop.requestsTo(QStringLiteral("/user/captcha/image")).last();
    // getCaptcha() was called without an argument, so "trade" is its default action; the query
    // captcha has to be asked for by name.
    EXPECT_EQ(captcha.query.queryItemValue(QStringLiteral("action")), QStringLiteral("trade"));
    EXPECT_FALSE(captcha.query.queryItemValue(QStringLiteral("rand")).isEmpty());
    EXPECT_EQ(captcha.header(QStringLiteral("accept-encoding")), QStringLiteral("identity"));
    EXPECT_TRUE(captcha.header(QStringLiteral("cookie")).isEmpty());
    ASSERT_TRUE(api.session().has_value());
    EXPECT_TRUE(api.session()->startsWith(QStringLiteral("ACG-SHOP=s")));
    // Just the name=value pair of Set-Cookie is kept. Attributes such as path, which follow the
    // first semicolon, must not go back to the shop in the Cookie header.
    EXPECT_FALSE(api.session()->contains(QLatin1Char(';')));

    // An order with the session and its captcha; the password and agent rules of the form.
    useShop(shop.baseUrl(), 77);
    // useShop() changes the configuration alone, so the session opened by the captcha above is
    // still there for this order.
    const FakaTradeResult trade = awaitTask(
        api.createOrder(FakeCardShop::captchaText(), 11, QStringLiteral("demo@example.com"), 2, std::nullopt, 3));
    // Two pieces at 9.9. Doubling a double is exact, so the plain comparison needs no tolerance.
    EXPECT_EQ(trade.amount, 19.8);
    EXPECT_TRUE(trade.needsPayment());
    const RecordedRequest order = shop.requestsTo(QStringLiteral("/user/api/order/trade")).last();
    EXPECT_EQ(order.header(QStringLiteral("cookie")), *api.session());
    EXPECT_EQ(order.header(QStringLiteral("content-type")), QStringLiteral("application/x-www-form-urlencoded"));
    // The whole body is compared, which fixes the field order and the encoding: "@" becomes %40.
    // No password field appears because std::nullopt was passed, and the configured agent 77 goes
    // last as from.
    EXPECT_EQ(QString::fromUtf8(order.body), QStringLiteral("commodity_id=11&num=2&contact=demo%40example.com&pay_id=3"
                                                            "&card_id=0&device=1&captcha=A7K2&from=77"));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("demo@example.com")));
    // "ACG-SHOP=" has 9 characters, so mid(9) is the bare cookie value. Searching for the whole
    // pair would miss a log line that prints the value without its name.
    EXPECT_FALSE(log.joined().contains(api.session()->mid(9)));

    // A 403 captcha reply with the cookie among other attributes: no image, but the session is set.
    shop.route("GET", "/user/captcha/image", [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::text("denied", "text/plain", 403);
        response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("ACG-SHOP=abc123; path=/; HttpOnly")));
        return response;
    });
    // The image depends on the status, the session on the header alone, so a refused captcha still
    // replaces the earlier cookie.
    EXPECT_FALSE(awaitTask(api.getCaptcha(QStringLiteral("query"))).has_value());
    EXPECT_EQ(api.session(), QStringLiteral("ACG-SHOP=abc123"));

    // A captcha without Set-Cookie drops the session: the next POST carries no Cookie, no captcha
    // field when the text is empty and no password unless given.
    shop.route("GET", "/user/captcha/image", FakeResponse::text("png", "image/png"));
    EXPECT_TRUE(awaitTask(api.getCaptcha()).has_value());
    EXPECT_FALSE(api.session().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[FakaApi] ❌ 没有 Set-Cookie 头！")));
    useShop(shop.baseUrl());
    // The shop refuses this order, yet it has recorded the request, and the body is what matters
    // here.
    EXPECT_EQ(refusal(api.createOrder(QString(), 11, QString(), 1, QStringLiteral("pw 1"), 3)),
              QStringLiteral("验证码错误"));
    const RecordedRequest bare = shop.requestsTo(QStringLiteral("/user/api/order/trade")).last();
    EXPECT_TRUE(bare.header(QStringLiteral("cookie")).isEmpty());
    // An empty contact is still sent as "contact=", while an empty captcha is left out altogether.
    // The space in the password becomes %20, not "+". from is gone because useShop() was called
    // without an agent.
    EXPECT_EQ(QString::fromUtf8(bare.body),
              QStringLiteral("commodity_id=11&num=1&contact=&pay_id=3&password=pw%201&card_id=0&device=1"));

    // A Set-Cookie without the shop's cookie also leaves none; a closed port gives no image.
    shop.route("GET", "/user/captcha/image", [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::text("png", "image/png");
        response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("OTHER=1; path=/")));
        return response;
    });
    EXPECT_TRUE(awaitTask(api.getCaptcha()).has_value());
    EXPECT_FALSE(api.session().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[FakaApi] ⚠️ 未找到 ACG-SHOP cookie")));
}

TEST_F(FakaApiTest, OnlyHttpsOrLoopbackAddressesAreUsed)
{
    FakaApi& api = FakaApi::instance();
    // The rule looks at scheme and host together: http fails for a host that is not loopback, and
    // ftp fails even on 127.0.0.1.
    for (const char* base : {"http://shop.example.com", "ftp://127.0.0.1", "not a url", "", "file:///tmp"}) {
        useShop(QString::fromUtf8(base));
        EXPECT_EQ(refusal(api.getCategories()), QStringLiteral("卡密商城地址无效")) << base;
        EXPECT_EQ(refusal(api.queryOrders(QStringLiteral("x"), QStringLiteral("y"))), QStringLiteral("卡密商城地址无效"));
        // The captcha reports a bad address as a missing image; an exception would leave
        // awaitTask() and fail the test.
        EXPECT_FALSE(awaitTask(api.getCaptcha()).has_value());
    }
    EXPECT_EQ(shop.requests().size(), 0);

    // Plain http is accepted for the name localhost too, not just for a numeric loopback address.
    useShop(QStringLiteral("http://localhost:%1").arg(shop.port()));
    EXPECT_EQ(awaitTask(api.getCategories()).size(), 2);
}

// Follows one purchase from the trade captcha through order, payment and query to the delivered
// secret. The order number and the password given at the start are needed again at the end.
TEST_F(FakaApiTest, PaidOrderIsFoundAndItsSecretDelivered)
{
    FakaApi& api = FakaApi::instance();
    // Fetched for the session it opens, which the order has to carry. The image is dropped, since
    // captchaText() already supplies its text.
    awaitTask(api.getCaptcha());
    const FakaTradeResult trade = awaitTask(api.createOrder(FakeCardShop::captchaText(), 11,
                                                            QStringLiteral("buyer@example.com"), 1,
                                                            QStringLiteral("secret-pw"), 3));
    EXPECT_EQ(trade.url, QStringLiteral("/user/pay/") + trade.tradeNo);
    // Stands in for the payment page, which the client never opens in this test.
    shop.markPaid(trade.tradeNo);

    // The trade captcha does not serve a query; a query captcha does.
    EXPECT_EQ(refusal(api.queryOrders(QStringLiteral("buyer@example.com"), FakeCardShop::captchaText())),
              QStringLiteral("验证码错误"));
    // Both queries send the same captcha text, so the action of the captcha fetched before is what
    // decides between them.
    awaitTask(api.getCaptcha(QStringLiteral("query")));
    const QList<FakaOrder> orders = awaitTask(api.queryOrders(QStringLiteral("buyer@example.com"), FakeCardShop::captchaText()));
    ASSERT_EQ(orders.size(), 1);
    EXPECT_TRUE(orders.at(0).isPaid());
    EXPECT_EQ(orders.at(0).commodity->name, QStringLiteral("月卡激活码"));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("buyer@example.com")));

    // The order was placed with a password, so asking without one is refused.
    EXPECT_EQ(refusal(api.getSecret(trade.tradeNo, std::nullopt)), QStringLiteral("查单密码错误"));
    const QString secret = awaitTask(api.getSecret(trade.tradeNo, QStringLiteral("secret-pw")));
    EXPECT_TRUE(secret.startsWith(QStringLiteral("月卡激活码-")));
    EXPECT_FALSE(log.joined().contains(secret));
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret-pw")));

    // An empty data object gives the empty secret; a data that is no object fails.
    shop.route("POST", "/user/api/index/secret", FakeResponse::json({{"code", 200}, {"data", Json::object()}}));
    // The same call was refused above. It succeeds now because the fixed reply takes the place of
    // the shop's password check.
    EXPECT_EQ(awaitTask(api.getSecret(trade.tradeNo, std::nullopt)), QString());
    shop.route("POST", "/user/api/index/secret", FakeResponse::json({{"code", 200}, {"data", "x"}}));
    EXPECT_TRUE(failsOtherwise(api.getSecret(trade.tradeNo, std::nullopt)));
}

}  // namespace faka_api_test
}  // namespace app::test
