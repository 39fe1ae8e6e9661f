/*
 * Answers the V2Board-style API from JSON state in memory, with a flavor that switches single
 * endpoints on or off. dispatch() strips the API prefix, serves sign-in, guest and subscription
 * requests without a session, and otherwise resolves the authorization header to an account before
 * it picks user(), shop() or support(). An order is saved first, then checked out, and becomes
 * paid through the payment page, by repeated detail requests or at once when nothing is left to
 * pay. All these ways meet in markPaid(), which credits the account.
 */
#include "fakes/fake_v2board_panel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace app::test {

namespace {

using Json = nlohmann::ordered_json;

// The LL suffix makes the arithmetic 64-bit; products such as 100 * GB would not fit a 32-bit int.
const qint64 GB = 1024LL * 1024 * 1024;

// Successful replies wrap their value in "data", while error() puts a text in "message" and sets a
// failing HTTP status.
FakeResponse ok(const Json& value)
{
    return FakeResponse::json({{"data", value}});
}

FakeResponse error(const QString& message, int status = 400)
{
    return FakeResponse::json({{"message", message.toStdString()}}, status);
}

std::string str(const QString& text)
{
    return text.toStdString();
}

// A null, a number or any other non-string gives an empty text, so handlers can read request
// fields without checking their type first.
QString qstr(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// A field of a JSON object; null when it is absent (the const operator[] must not be given a missing key).
const Json& field(const Json& object, const std::string& key)
{
    // The static null outlives the call, so the returned reference stays valid even when the key
    // is absent. For a key that is present, the reference is valid only as long as the object
    // passed in.
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

// A JSON body as an object; an empty object when it is none.
Json bodyOf(const RecordedRequest& request)
{
    // An array, a bare value or no JSON at all becomes an empty object, so field() then reports
    // each key as null and the handlers answer with their normal validation errors.
    Json body = request.json();
    return body.is_object() ? body : Json::object();
}

}  // namespace

FakeV2boardPanel::FakeV2boardPanel(Flavor flavor, QObject* parent)
    : FakePanel(parent)
    , _flavor(flavor)
{
    // State is filled in before the routes are registered, so no handler meets empty lists.
    seedDemoData();
    routePrefix(QStringLiteral("*"), QStringLiteral("/api/v1/"), [this](const RecordedRequest& r) { return dispatch(r); });
    routePrefix(QStringLiteral("GET"), QStringLiteral("/pay/"), [this](const RecordedRequest& r) { return payPage(r); });
}

// The order of the steps counts: the plans must exist before the demo order copies one through
// planById(), and the demo account before an invite code is added to it.
void FakeV2boardPanel::seedDemoData()
{
    // One clock reading serves as the base for all the relative times below, so coupons are valid,
    // and orders and tickets lie in the past, on whatever day the panel starts.
    const qint64 t = now();
    // Prices such as month_price are in cents, transfer_enable is in GB. Plan 2 has a textual
    // month_price and a "prices" object in whole currency units, written as text, fraction and
    // integer, so order/save has to cope with both layouts. Plan 3 has "show" 0 and is still part
    // of the plan list that is sent.
    plans = Json::array({
        Json{{"id", 1}, {"group_id", 1}, {"name", "轻量套餐"}, {"content", "适合日常浏览\n- 100 GB 流量\n- 3 台设备"},
             {"month_price", 1500}, {"quarter_price", 4200}, {"half_year_price", nullptr}, {"year_price", 15000},
             {"two_year_price", nullptr}, {"three_year_price", nullptr}, {"onetime_price", nullptr},
             {"reset_price", 1000}, {"transfer_enable", 100}, {"speed_limit", nullptr}, {"device_limit", 3},
             {"show", 1}, {"sort", 1}},
        Json{{"id", 2}, {"group_id", 1}, {"name", "标准套餐"}, {"content", "<p>高速稳定，支持流媒体解锁</p>"},
             {"month_price", "2500"}, {"prices", {{"monthly", "25.00"}, {"quarterly", 69.9}, {"yearly", 250}}},
             {"transfer_enable", 500}, {"device_limit", 5}, {"show", true}, {"sort", 2}},
        Json{{"id", 3}, {"group_id", 2}, {"name", "旧版套餐"}, {"month_price", 900}, {"transfer_enable", 50},
             {"show", 0}, {"sort", 3}},
        Json{{"id", 4}, {"group_id", 2}, {"name", "尊享套餐"}, {"content", R"([{"feature":"2 TB 流量","support":true},{"feature":"专线节点","support":true},{"feature":"不限设备","support":false}])"},
             {"month_price", 6800}, {"year_price", 68000}, {"onetime_price", 99900}, {"transfer_enable", 2048},
             {"show", 1}, {"sort", 4}},
    });
    // Type 1 takes a fixed number of cents off, type 2 a percentage: WELCOME10 turns 1500 into
    // 500, YEAR20 turns 15000 into 12000.
    coupons = Json::array({
        Json{{"id", 1}, {"code", "WELCOME10"}, {"name", "新用户立减 10 元"}, {"type", 1}, {"value", 1000},
             {"limit_plan_ids", nullptr}, {"limit_period", nullptr}, {"started_at", t - 86400},
             {"ended_at", t + 30 * 86400}},
        Json{{"id", 2}, {"code", "YEAR20"}, {"name", "年付八折"}, {"type", 2}, {"value", 20},
             {"limit_plan_ids", {1, 2}}, {"limit_period", {"year_price"}}, {"started_at", t - 86400},
             {"ended_at", t + 30 * 86400}},
    });
    paymentMethods = Json::array({
        Json{{"id", 1}, {"name", "支付宝"}, {"payment", "AlipayF2F"}, {"icon", nullptr}, {"handling_fee_fixed", nullptr},
             {"handling_fee_percent", nullptr}},
        Json{{"id", 2}, {"name", "微信支付"}, {"payment", "WechatPay"}, {"icon", nullptr},
             {"handling_fee_fixed", nullptr}, {"handling_fee_percent", nullptr}},
    });
    notices = Json::array();
    const char* titles[] = {"欢迎使用 Larkvale加速", "节点维护通知", "春节优惠活动", "客户端更新说明",
                            "使用条款更新", "流量重置说明", "新节点上线"};
    // Each notice is one day older than the one before, so ids 100 to 106 run from newest to
    // oldest. Only the first carries the popup tag.
    for (int i = 0; i < 7; ++i) {
        Json tags = i == 0 ? Json::array({"弹窗", "重要"}) : Json::array({"公告"});
        notices.push_back({{"id", 100 + i}, {"title", titles[i]},
                           {"content", std::string("<p>") + titles[i] + "：详情请查看官网。</p>"},
                           {"img_url", nullptr}, {"tags", tags}, {"show", 1}, {"sort", nullptr},
                           {"created_at", t - i * 86400}, {"updated_at", t - i * 86400}});
    }
    // Two records on each of the last seven days, both early on their own day, so that the log holds
    // seven days whatever the hour of the run.
    trafficLog = Json::array();
    const QDate today = QDateTime::fromSecsSinceEpoch(t).date();
    for (int day = 0; day < 7; ++day) {
        for (int part = 0; part < 2; ++part) {
            // The two records fall at 00:01 and 00:02 local time of their day.
            const qint64 at = QDateTime(today.addDays(-day), QTime(0, 1 + part)).toSecsSinceEpoch();
            // The amounts vary by day and part so that sums can be told apart: day 3, part 1 has
            // 50 + 30 + 1 = 81 MiB up and 400 + 111 + 11 = 522 MiB down.
            trafficLog.push_back({{"user_id", 1}, {"u", (50 + day * 10 + part) * 1024LL * 1024},
                                  {"d", (400 + day * 37 + part * 11) * 1024LL * 1024},
                                  {"record_at", at}, {"server_rate", "1.00"}});
        }
    }
    // Registration reads is_email_verify and is_invite_force from here and compares them with the
    // number 1. A JSON true would not count, since the library does not treat booleans and numbers
    // as equal.
    guestConfig = {{"tos_url", nullptr}, {"is_email_verify", 1}, {"is_invite_force", 0},
                   {"email_whitelist_suffix", 0}, {"is_recaptcha", 0}, {"recaptcha_site_key", nullptr},
                   {"app_description", "演示面板"}, {"app_url", nullptr}, {"logo", nullptr}, {"app_name", "演示面板"}};
    // ticket/withdraw reads withdraw_close from this object; the other values are only passed on
    // to the client.
    commConfig = {{"is_telegram", 1}, {"telegram_discuss_link", nullptr}, {"stripe_pk", nullptr},
                  {"withdraw_methods", {"支付宝", "USDT"}}, {"withdraw_close", 0}, {"currency", "CNY"},
                  {"currency_symbol", "¥"}, {"commission_distribution_enable", 0},
                  {"commission_distribution_l1", nullptr}, {"commission_distribution_l2", nullptr},
                  {"commission_distribution_l3", nullptr}, {"commission_withdraw_limit", 100}};
    // The cards are keyed by code, and redeeming one removes its key, so each code works once.
    giftCards = {{"GIFT-TRAFFIC", {{"type", 3}, {"value", 10}}}, {"GIFT-BALANCE", {{"type", 1}, {"value", 1050}}}};
    // Orders are an object keyed by trade number, while tickets are an array searched by id.
    // Entries in both carry a "user" e-mail that marks the owner and is removed before anything is
    // sent.
    orders = Json::object();
    tickets = Json::array();

    Json& demo = addAccount(demoEmail(), demoPassword());
    demo["id"] = 1;
    demo["plan_id"] = 1;
    // Account traffic is in bytes, unlike the plan's figure: plan 1 says 100, the account 100 * GB
    // = 107374182400.
    demo["transfer_enable"] = 100 * GB;
    demo["u"] = 3 * GB + 512LL * 1024 * 1024;
    demo["d"] = 21 * GB;
    demo["expired_at"] = t + 23 * 86400;
    demo["balance"] = 2050;
    demo["commission_balance"] = 1200;
    demo["username"] = "演示用户";
    // The invite codes sit beside the user record in the account, so the Json reference from
    // addAccount() is not enough to reach them.
    Account& demoAccount = _accounts.at(demoEmail());
    demoAccount.inviteCodes.push_back({{"id", 1}, {"user_id", 1}, {"code", "DEMO2026"}, {"status", 0}, {"pv", 12},
                                       {"created_at", t - 10 * 86400}, {"updated_at", t - 10 * 86400}});
    const QString trade = newTradeNo();
    // This order is already finished (status 3), so it does not block a new one; order/save
    // refuses only while an order with status 0 exists.
    orders[str(trade)] = {{"user", str(demoEmail())}, {"trade_no", str(trade)}, {"plan_id", 1},
                          {"period", "month_price"}, {"total_amount", 1500}, {"balance_amount", 0},
                          {"surplus_amount", nullptr}, {"refund_amount", nullptr}, {"status", 3},
                          {"created_at", t - 7 * 86400}, {"plan", planById(1)}};
    tickets.push_back({{"user", str(demoEmail())}, {"id", 1}, {"level", 1}, {"reply_status", 1}, {"status", 0},
                       {"subject", "无法连接节点"}, {"created_at", t - 86400}, {"updated_at", t - 3600},
                       {"message", Json::array({Json{{"id", 1}, {"ticket_id", 1}, {"is_me", true},
                                                     {"message", "今天下午开始无法连接。"}, {"created_at", t - 86400}},
                                                Json{{"id", 2}, {"ticket_id", 1}, {"is_me", false},
                                                     {"message", "您好，请更新订阅后重试。"}, {"created_at", t - 3600}}})}});
}

// Creates the account with every key that the later handlers read without checking, and returns
// its user record for changes. Adding an e-mail that exists replaces the whole account, including
// its invite codes.
FakeV2boardPanel::Json& FakeV2boardPanel::addAccount(const QString& email, const QString& password)
{
    Account account;
    account.password = password;
    // The account is not in the map yet, so one is added to the size; the first account gets id 1.
    const qint64 id = static_cast<qint64>(_accounts.size()) + 1;
    // The id text is the MD5 of the e-mail in hex, so the same e-mail gets the same uuid, and with
    // it the same subscription token, in every run.
    const QString uuid = QString::fromLatin1(QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Md5).toHex());
    account.user = {{"id", id}, {"email", str(email)}, {"uuid", str(uuid)}, {"transfer_enable", 0}, {"u", 0},
                    {"d", 0}, {"plan_id", nullptr}, {"expired_at", nullptr}, {"token", str(uuid.left(16))},
                    {"balance", 0}, {"commission_balance", 0}, {"discount", nullptr}, {"commission_rate", 20},
                    {"last_login_at", nullptr}, {"created_at", now()}, {"banned", 0}, {"is_admin", 0},
                    {"is_staff", 0}, {"remind_expire", 1}, {"remind_traffic", 1}, {"auto_renewal", 0},
                    {"telegram_id", nullptr}, {"avatar_url", "https://cravatar.cn/avatar/" + str(uuid)}};
    auto [it, inserted] = _accounts.insert_or_assign(email, std::move(account));
    return it->second.user;
}

// Throws for an unknown e-mail rather than creating a record, so callers such as markPaid() need
// an owner that still exists.
FakeV2boardPanel::Json& FakeV2boardPanel::account(const QString& email)
{
    const auto it = _accounts.find(email);
    if (it == _accounts.end())
        throw std::out_of_range("no such account");
    return it->second.user;
}

bool FakeV2boardPanel::hasAccount(const QString& email) const
{
    return _accounts.count(email) > 0;
}

// The stored key includes the "Bearer " prefix, because signedIn() looks up the whole header
// value. The counter makes each token new, and older tokens of the same account go on working.
QString FakeV2boardPanel::issueToken(const QString& email)
{
    const QString token = QStringLiteral("Bearer demo-auth-%1-%2").arg(++_serial).arg(qHash(email), 0, 16);
    _tokens[token] = email;
    return token;
}

// The token is the one in the user record, not the sign-in token. For an unknown e-mail it is
// empty, and subscription() refuses an empty token.
QString FakeV2boardPanel::subscribeUrl(const QString& email) const
{
    const auto it = _accounts.find(email);
    const QString token = it == _accounts.end() ? QString() : qstr(it->second.user["token"]);
    return baseUrl() + QStringLiteral("/api/v1/client/subscribe?token=") + token;
}

// Each name is percent-encoded for the URL fragment. The two values of a Shadowsocks link go in
// through one arg() call, so that "%20" in an encoded name is not read as a placeholder.
QStringList FakeV2boardPanel::shareLinks() const
{
    const QString ssUser = QString::fromLatin1(QByteArray("aes-256-gcm:demo-password").toBase64());
    return {
        QStringLiteral("ss://%1@127.0.0.1:18388#%2").arg(ssUser, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("🇭🇰 香港 01")))),
        QStringLiteral("ss://%1@127.0.0.1:18389#%2").arg(ssUser, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("🇯🇵 日本 01")))),
        QStringLiteral("trojan://demo-password@127.0.0.1:18443?sni=localhost&allowInsecure=1#%1")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("🇺🇸 美国 01")))),
    };
}

// Returns null for an unknown token and also for a token whose account has been deleted since. The
// pointer refers into the map and must not be used after the account is erased.
FakeV2boardPanel::Account* FakeV2boardPanel::signedIn(const RecordedRequest& request)
{
    const auto token = _tokens.find(request.header(QStringLiteral("authorization")));
    if (token == _tokens.end())
        return nullptr;
    const auto account = _accounts.find(token->second);
    return account == _accounts.end() ? nullptr : &account->second;
}

// Chooses a handler by prefix and passes the rest of the path: "/api/v1/user/order/save" reaches
// shop() as "order/save". The open areas come before the sign-in check, since a client needs them
// to get a token or fetch its subscription.
FakeResponse FakeV2boardPanel::dispatch(const RecordedRequest& request)
{
    const QString path = request.path.mid(QStringLiteral("/api/v1/").size());
    if (path.startsWith(QLatin1String("passport/")) || path.startsWith(QLatin1String("guest/")))
        return passport(request, path);
    if (path == QLatin1String("client/subscribe"))
        return subscription(request);
    if (!path.startsWith(QLatin1String("user/")))
        return FakeResponse::withStatus(404);
    Account* account = signedIn(request);
    if (!account)
        return error(QStringLiteral("未登录或登陆已过期"), 401);
    // Five is the length of "user/", which the check above has made certain.
    const QString userPath = path.mid(5);
    for (const char* prefix : {"plan/", "order/", "coupon/"}) {
        if (userPath.startsWith(QLatin1String(prefix)))
            return shop(request, userPath, *account);
    }
    // "transfer" has no slash because it is an endpoint itself and not a group. A new group has to
    // be listed here or above, or its requests end up in user().
    for (const char* prefix : {"ticket/", "invite/", "transfer", "stat/", "notice/"}) {
        if (userPath.startsWith(QLatin1String(prefix)))
            return support(request, userPath, *account);
    }
    return user(request, userPath, *account);
}

// Handles requests made before sign-in. The guest configuration is the one GET and is served
// first; everything after the method check can assume a POST.
FakeResponse FakeV2boardPanel::passport(const RecordedRequest& request, const QString& path)
{
    const Json body = bodyOf(request);
    const QString email = qstr(field(body, "email"));
    if (path == QLatin1String("guest/comm/config") && request.method == QLatin1String("GET"))
        return ok(guestConfig);
    if (request.method != QLatin1String("POST"))
        return FakeResponse::withStatus(405);
    if (path == QLatin1String("passport/auth/login")) {
        // An unknown e-mail and a wrong password give the same message. The ban is tested only
        // after the password matches, so that message is seen only with valid credentials.
        const auto it = _accounts.find(email);
        if (it == _accounts.end() || it->second.password != qstr(field(body, "password")))
            return error(QStringLiteral("邮箱或密码错误"));
        if (it->second.user["banned"] == 1)
            return error(QStringLiteral("该账户已被停止使用"));
        it->second.user["last_login_at"] = now();
        const QString token = issueToken(email);
        // Two tokens go out: "token" identifies the subscription link, "auth_data" is the value to
        // send back in the authorization header.
        return ok({{"token", it->second.user["token"]}, {"is_admin", 0}, {"auth_data", str(token)}});
    }
    if (path == QLatin1String("passport/auth/register")) {
        // Validation failures use status 422 and name the field under "errors"; refusals further
        // down use error() with its default of 400.
        if (email.isEmpty() || !email.contains(QLatin1Char('@')))
            return FakeResponse::json({{"message", "邮箱格式不正确"}, {"errors", {{"email", {"邮箱格式不正确"}}}}}, 422);
        if (qstr(field(body, "password")).size() < 8)
            return FakeResponse::json({{"message", "密码必须大于8个字符"}, {"errors", {{"password", {"密码必须大于8个字符"}}}}},
                                      422);
        // This has to stand before addAccount(), which would silently replace the existing
        // account.
        if (hasAccount(email))
            return error(QStringLiteral("邮箱已在数据库中存在"));
        // The code is demanded only while the guest configuration asks for it, so changing that
        // flag changes this step without touching the handler.
        if (guestConfig["is_email_verify"] == 1 && qstr(field(body, "email_code")) != emailCode())
            return error(QStringLiteral("邮箱验证码有误"));
        if (guestConfig["is_invite_force"] == 1 && qstr(field(body, "invite_code")).isEmpty())
            return error(QStringLiteral("必须使用邀请码才可以注册"));
        addAccount(email, qstr(field(body, "password")));
        const QString token = issueToken(email);
        return ok({{"token", account(email)["token"]}, {"is_admin", 0}, {"auth_data", str(token)}});
    }
    if (path == QLatin1String("passport/auth/forget")) {
        // The code is tested before the account is looked up, so a wrong code gives the same error
        // for known and unknown e-mails.
        if (qstr(field(body, "email_code")) != emailCode())
            return error(QStringLiteral("邮箱验证码有误"));
        const auto it = _accounts.find(email);
        if (it == _accounts.end())
            return error(QStringLiteral("该邮箱不存在系统中"));
        it->second.password = qstr(field(body, "password"));
        return ok(true);
    }
    if (path == QLatin1String("passport/comm/sendEmailVerify")) {
        if (email.isEmpty())
            return error(QStringLiteral("邮箱格式不正确"), 422);
        return ok(true);
    }
    return FakeResponse::withStatus(404);
}

// Builds the subscription summary from the current user record, so a paid order or a check-in is
// visible in the next call. The const lookups need their keys to be present, which addAccount()
// sees to.
FakeV2boardPanel::Json FakeV2boardPanel::subscribeReply(const Account& account) const
{
    const Json& user = account.user;
    Json reply = {{"plan_id", user["plan_id"]}, {"token", user["token"]}, {"expired_at", user["expired_at"]},
                  {"u", user["u"]}, {"d", user["d"]}, {"transfer_enable", user["transfer_enable"]},
                  {"email", user["email"]}, {"uuid", user["uuid"]}, {"device_limit", nullptr},
                  {"speed_limit", nullptr}, {"next_reset_at", nullptr}};
    // An account without a plan has a null plan_id; asking it for a number would throw, so the
    // plan is then left null.
    const Json plan = user["plan_id"].is_number_integer() ? planById(user["plan_id"].get<qint64>()) : Json();
    reply["plan"] = plan;
    reply["subscribe_url"] = str(subscribeUrl(qstr(user["email"])));
    reply["reset_day"] = 12;
    // The condition groups as (a || b) ? 1 : 0. The same two flavors accept the newPeriod
    // endpoint, and the two places have to agree.
    reply["allow_new_period"] = _flavor == Flavor::v2boardRuel || _flavor == Flavor::quorrel ? 1 : 0;
    return reply;
}

// Returns a copy, or JSON null when no plan has the id, so callers test with is_null() or
// is_object(). Orders keep such a copy and do not change when the plan list does.
FakeV2boardPanel::Json FakeV2boardPanel::planById(qint64 id) const
{
    for (const Json& plan : plans) {
        if (plan["id"] == id)
            return plan;
    }
    return nullptr;
}

QString FakeV2boardPanel::newTradeNo()
{
    // The counter separates orders made within the same second. It is padded to four digits, so a
    // value of 7 ends the number with "0007".
    return QStringLiteral("2026%1%2").arg(QDateTime::currentSecsSinceEpoch()).arg(++_serial, 4, 10, QLatin1Char('0'));
}

// Handles the account endpoints that belong to no other group. GET requests are settled first;
// past that point the path alone decides, whatever the method.
FakeResponse FakeV2boardPanel::user(const RecordedRequest& request, const QString& path, Account& account)
{
    const bool get = request.method == QLatin1String("GET");
    const Json body = bodyOf(request);
    Json& user = account.user;
    if (get && path == QLatin1String("info")) {
        // Works on a copy so that the computed link is not stored in the account.
        Json info = user;
        info["subscribe_url"] = str(subscribeUrl(qstr(user["email"])));
        return ok(info);
    }
    if (get && path == QLatin1String("getSubscribe"))
        return ok(subscribeReply(account));
    if (get && path == QLatin1String("comm/config"))
        return ok(commConfig);
    if (get && path == QLatin1String("telegram/getBotInfo"))
        return ok({{"username", "larkvale_demo_bot"}});
    if (get && path == QLatin1String("unbindTelegram")) {
        user["telegram_id"] = nullptr;
        return ok(true);
    }
    if (get)
        return FakeResponse::withStatus(404);

    const bool quorrel = _flavor == Flavor::quorrel;
    // Other flavors skip this block and fall through to the 404 at the end.
    if (path == QLatin1String("checkin") && quorrel) {
        const Json& input = field(body, "input");
        qint64 gained = 500 * 1024 * 1024;
        // Type 2 takes an amount chosen by the user, such as "1.5GB"; any other type adds a fixed
        // 500 MiB.
        if (field(body, "type") == 2) {
            const QString text = qstr(input);
            // An ending other than "GB" counts as mebibytes. The last two characters are cut off
            // either way, so "1.5GB" is read as 1.5 and gives 1610612736 bytes.
            const qint64 unit = text.endsWith(QLatin1String("GB")) ? GB : 1024 * 1024;
            // Inside this block the flag hides the ok() helper, so only error() can build a reply
            // here.
            bool ok = false;
            const double amount = text.left(text.size() - 2).toDouble(&ok);
            if (!ok || amount <= 0)
                return error(QStringLiteral("签到数值无效"));
            // The parity of the current second decides between gain and loss, so a test has to
            // accept either sign and read it from "traffic" in the reply.
            gained = (now() % 2 == 0 ? 1 : -1) * static_cast<qint64>(amount * unit);
        }
        // Dividing by 86400 compares day numbers in UTC, not local dates. The refusal carries data
        // false with a message and does not go through error().
        if (account.user.contains("checked_in_at") && account.user["checked_in_at"].get<qint64>() / 86400 == now() / 86400)
            return FakeResponse::json({{"data", false}, {"message", "今天已经签到过了"}});
        user["checked_in_at"] = now();
        user["transfer_enable"] = user["transfer_enable"].get<qint64>() + gained;
        return FakeResponse::json({{"data", true}, {"traffic", gained}, {"message", "签到成功"}});
    }
    if (path == QLatin1String("changePassword")) {
        if (qstr(field(body, "old_password")) != account.password)
            return error(QStringLiteral("旧密码有误"));
        // The length is tested only after the old password matched, and leads to 422 where the
        // wrong old password leads to 400.
        if (qstr(field(body, "new_password")).size() < 8)
            return error(QStringLiteral("密码必须大于8个字符"), 422);
        account.password = qstr(field(body, "new_password"));
        return ok(true);
    }
    if (path == QLatin1String("update")) {
        // Only these three settings can be written; other keys in the body are ignored, and a
        // setting that was not sent keeps its value.
        for (const char* key : {"remind_expire", "remind_traffic", "auto_renewal"}) {
            if (body.contains(key))
                user[key] = field(body, key);
        }
        return ok(true);
    }
    if (path == QLatin1String("newPeriod") && (quorrel || _flavor == Flavor::v2boardRuel))
        return ok(true);
    if (path == QLatin1String("deleteAccount") && quorrel) {
        // The key is a copy made by qstr(). After the erase both account and user refer to a
        // destroyed entry, so the method must return without using them again. Tokens of this
        // e-mail stop working because signedIn() no longer finds the account.
        _accounts.erase(qstr(user["email"]));
        return ok(true);
    }
    const bool classicGiftcard = _flavor == Flavor::v2boardRuel || quorrel;
    if (path == QLatin1String("redeemgiftcard") && classicGiftcard) {
        const std::string code = str(qstr(field(body, "giftcard")));
        if (!giftCards.contains(code))
            return error(QStringLiteral("礼品卡无效或已被使用"));
        // The card is copied before the erase, since a reference into giftCards would not survive
        // it.
        const Json card = giftCards[code];
        giftCards.erase(code);
        return FakeResponse::json({{"data", true}, {"type", card["type"]}, {"value", card["value"]}});
    }
    // This flavor redeems from the same card list but expects the code under another key and
    // answers with a rewards list inside "data".
    if (path == QLatin1String("giftcard/redeem") && _flavor == Flavor::xboard) {
        const std::string code = str(qstr(field(body, "code")));
        if (!giftCards.contains(code))
            return error(QStringLiteral("兑换码无效"));
        const Json card = giftCards[code];
        giftCards.erase(code);
        return ok({{"message", "兑换成功"}, {"rewards", Json::array({{{"type", "reward"}, {"value", card["value"]}}})}});
    }
    return FakeResponse::withStatus(404);
}

// Covers plans, coupons and orders. Amounts are whole cents throughout. An order runs through the
// statuses 0 (unpaid), then 2 (cancelled) or 3 (paid), and only an unpaid one can be cancelled or
// checked out.
FakeResponse FakeV2boardPanel::shop(const RecordedRequest& request, const QString& path, Account& account)
{
    const bool get = request.method == QLatin1String("GET");
    const Json body = bodyOf(request);
    const std::string email = str(qstr(account.user["email"]));
    if (get && path == QLatin1String("plan/fetch"))
        return ok(plans);
    if (get && path == QLatin1String("order/getPaymentMethod"))
        return ok(paymentMethods);
    if (get && path == QLatin1String("coupon/fetch") && _flavor == Flavor::quorrel)
        return ok(coupons);
    if (get && path == QLatin1String("order/fetch")) {
        Json list = Json::array();
        for (auto it = orders.begin(); it != orders.end(); ++it) {
            if (it.value()["user"] == email) {
                // The owner tag is removed from a copy; removing it from the stored order would
                // cut the link to its user.
                Json order = it.value();
                order.erase("user");
                list.push_back(order);
            }
        }
        return ok(list);
    }
    if (get && path == QLatin1String("order/detail")) {
        const std::string trade = str(request.query.queryItemValue(QStringLiteral("trade_no")));
        // An order of someone else is reported as missing. contains() comes first because
        // operator[] would create an entry for an unknown number.
        if (!orders.contains(trade) || orders[trade]["user"] != email)
            return error(QStringLiteral("订单不存在或已支付"));
        // Counts the detail requests since checkout. With paidAfterPolls at 2, the first request
        // still shows the order unpaid; the second brings the counter to 0, marks it paid and
        // already returns status 3. Orders without a counter are not affected.
        if (const auto pending = _pollsUntilPaid.find(trade); pending != _pollsUntilPaid.end() && --pending->second <= 0) {
            _pollsUntilPaid.erase(pending);
            markPaid(trade);
        }
        Json order = orders[trade];
        order.erase("user");
        return ok(order);
    }
    if (get)
        return FakeResponse::withStatus(404);

    if (path == QLatin1String("order/save")) {
        const QString trade = newTradeNo();
        const QString period = qstr(field(body, "period"));
        Json order = {{"user", email}, {"trade_no", str(trade)}, {"plan_id", field(body, "plan_id")}, {"period", str(period)},
                      {"total_amount", 0}, {"balance_amount", nullptr}, {"surplus_amount", nullptr},
                      {"refund_amount", nullptr}, {"status", 0}, {"created_at", now()}};
        // A deposit has no plan: its amount comes straight from the request and must be a positive
        // integer in cents.
        if (period == QLatin1String("deposit")) {
            if (!field(body, "deposit_amount").is_number_integer() || field(body, "deposit_amount").get<qint64>() <= 0)
                return error(QStringLiteral("充值金额无效"));
            order["total_amount"] = field(body, "deposit_amount");
        } else {
            const Json plan = field(body, "plan_id").is_number_integer() ? planById(field(body, "plan_id").get<qint64>()) : Json();
            if (plan.is_null())
                return error(QStringLiteral("该订阅不存在"));
            // Maps the period names of a request to the keys used inside a plan's "prices" object.
            static const std::map<QString, const char*> pricesKeys = {
                {QStringLiteral("month_price"), "monthly"}, {QStringLiteral("quarter_price"), "quarterly"},
                {QStringLiteral("half_year_price"), "half_yearly"}, {QStringLiteral("year_price"), "yearly"},
                {QStringLiteral("two_year_price"), "two_yearly"}, {QStringLiteral("three_year_price"), "three_yearly"},
                {QStringLiteral("onetime_price"), "onetime"}, {QStringLiteral("reset_price"), "reset_traffic"}};
            // The conditional yields a copy, and binding it to the reference keeps that copy alive
            // to the end of the block.
            const Json& price = plan.contains(str(period)) ? plan[str(period)] : Json();
            std::optional<qint64> cents;
            // An integer under the period's own name wins. Plan 2 has the text "2500" there, so
            // the lookup moves on to its "prices" object, where "25.00" becomes 2500 cents. A null
            // price with no such object leaves cents empty and the period cannot be bought.
            if (price.is_number_integer())
                cents = price.get<qint64>();
            else if (pricesKeys.count(period) && plan.contains("prices") && plan["prices"].contains(pricesKeys.at(period)))
                cents = qRound64(QString::fromStdString(plan["prices"][pricesKeys.at(period)].is_string()
                                                            ? plan["prices"][pricesKeys.at(period)].get<std::string>()
                                                            : plan["prices"][pricesKeys.at(period)].dump())
                                     .toDouble() * 100);
            if (!cents || *cents <= 0)
                return error(QStringLiteral("该订阅周期无法进行购买，请选择其他周期"));
            qint64 amount = *cents;
            // The presence of the key counts, not its content: a null or empty code that matches
            // no coupon is refused as invalid.
            if (body.contains("coupon_code")) {
                bool found = false;
                for (const Json& coupon : coupons) {
                    if (coupon["code"] == field(body, "coupon_code")) {
                        found = true;
                        // The percentage is multiplied before the division, so integer arithmetic
                        // drops at most a fraction of a cent: 15000 * 80 / 100 = 12000.
                        amount = coupon["type"] == 1 ? amount - coupon["value"].get<qint64>()
                                                     : amount * (100 - coupon["value"].get<qint64>()) / 100;
                    }
                }
                if (!found)
                    return error(QStringLiteral("优惠券无效"));
            }
            // A fixed discount can exceed the price: 900 less 1000 would be -100 and is stored as
            // 0.
            order["total_amount"] = std::max<qint64>(amount, 0);
            order["plan"] = plan;
        }
        // One unpaid order per user is allowed. The test comes before the balance is touched, so a
        // refused request costs nothing.
        for (auto it = orders.begin(); it != orders.end(); ++it) {
            if (it.value()["user"] == email && it.value()["status"] == 0)
                return error(QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
        }
        // As a V2Board panel does: the balance pays first, when the order is made. The order keeps
        // what the balance covered ("balance_amount") and what is left to pay ("total_amount"); the
        // balance is taken at once and given back when the order is cancelled.
        const qint64 balance = account.user["balance"].is_number_integer() ? account.user["balance"].get<qint64>() : 0;
        const qint64 total = order["total_amount"].get<qint64>();
        // A deposit is left out because it exists to fill the balance and cannot be paid from it.
        if (period != QLatin1String("deposit") && balance > 0 && total > 0) {
            // With the demo balance of 2050, an order of 1500 is covered in full and leaves 550;
            // an order of 6800 uses up all 2050 and leaves 4750 to pay.
            const qint64 covered = std::min(balance, total);
            account.user["balance"] = balance - covered;
            order["balance_amount"] = covered;
            order["total_amount"] = total - covered;
        }
        orders[str(trade)] = order;
        return ok(str(trade));
    }
    if (path == QLatin1String("order/cancel")) {
        const std::string trade = str(qstr(field(body, "trade_no")));
        if (!orders.contains(trade) || orders[trade]["user"] != email || orders[trade]["status"] != 0)
            return error(QStringLiteral("订单不存在或已支付"));
        orders[trade]["status"] = 2;
        // The amount is null when the balance paid nothing, and then there is nothing to give
        // back.
        if (orders[trade]["balance_amount"].is_number_integer())
            account.user["balance"] = account.user["balance"].get<qint64>() + orders[trade]["balance_amount"].get<qint64>();
        return ok(true);
    }
    if (path == QLatin1String("order/checkout")) {
        // This endpoint reads form fields, unlike the other POST requests here, which read a JSON
        // body.
        const QUrlQuery form = request.form();
        const std::string trade = str(form.queryItemValue(QStringLiteral("trade_no")));
        if (!orders.contains(trade) || orders[trade]["user"] != email || orders[trade]["status"] != 0)
            return error(QStringLiteral("订单不存在或已支付"));
        Json& order = orders[trade];
        if (order["total_amount"].get<qint64>() <= 0) {
            // Nothing left to pay (the balance covered it when the order was made).
            markPaid(trade);  // the plan goes to the account at once
            return FakeResponse::json({{"type", -1}, {"data", true}});
        }
        // The method arrives as text, so each numeric id is converted for the comparison.
        const QString method = form.queryItemValue(QStringLiteral("method"));
        bool known = false;
        for (const Json& m : paymentMethods)
            known = known || QString::number(m["id"].get<qint64>()) == method;
        if (!known)
            return error(QStringLiteral("支付方式不可用"));
        // Without a positive setting no counter is started, and the order stays unpaid until its
        // payment page is opened.
        if (paidAfterPolls > 0)
            _pollsUntilPaid[trade] = paidAfterPolls;
        return FakeResponse::json({{"type", 1}, {"data", str(baseUrl()) + "/pay/" + trade}});
    }
    if (path == QLatin1String("coupon/check")) {
        for (const Json& coupon : coupons) {
            if (coupon["code"] == field(body, "code")) {
                const Json& limit = coupon["limit_plan_ids"];
                // A null or empty limit means the coupon fits every plan. The comparison is
                // between JSON values, so a plan id sent as text does not equal the number in the
                // list.
                if (limit.is_array() && !limit.empty()) {
                    bool allowed = false;
                    for (const Json& id : limit)
                        allowed = allowed || id == field(body, "plan_id");
                    if (!allowed)
                        return error(QStringLiteral("该订阅无法使用此优惠码"));
                }
                return ok(coupon);
            }
        }
        return error(QStringLiteral("优惠券无效"));
    }
    return FakeResponse::withStatus(404);
}

// Covers traffic records, notices, invitations, tickets and commission. Tickets are matched by the
// owner's e-mail, and each ticket's tag is removed from a copy before it is sent.
FakeResponse FakeV2boardPanel::support(const RecordedRequest& request, const QString& path, Account& account)
{
    const bool get = request.method == QLatin1String("GET");
    const Json body = bodyOf(request);
    const std::string email = str(qstr(account.user["email"]));
    if (get && path == QLatin1String("stat/getTrafficLog"))
        return ok(trafficLog);
    if (get && path == QLatin1String("notice/fetch")) {
        // A missing or non-numeric page value converts to 0 and is raised to 1, which keeps the
        // start index below from going negative.
        const int current = std::max(1, request.query.queryItemValue(QStringLiteral("current")).toInt());
        const int size = std::max(1, request.query.queryItemValue(QStringLiteral("pageSize")).toInt());
        Json page = Json::array();
        // For page 2 with size 5 the loop starts at index 5 and returns the last two of seven
        // notices. A page past the end comes back empty, while "total" still tells the full count.
        for (size_t i = size_t(current - 1) * size; i < notices.size() && page.size() < size_t(size); ++i)
            page.push_back(notices[i]);
        FakeResponse response = FakeResponse::json({{"data", page}, {"total", notices.size()}});
        // Only notices are delayed, which lets a test look at the client while this one reply is
        // outstanding.
        response.delayMs = noticeDelayMs;
        return response;
    }
    if (get && path == QLatin1String("invite/fetch")) {
        qint64 registered = 0;
        // Each comparison adds 0 or 1. contains() protects the const lookup, because new accounts
        // have no invite_user_id.
        for (const auto& [key, other] : _accounts)
            registered += other.user.contains("invite_user_id") && other.user["invite_user_id"] == account.user["id"];
        // The statistics are a plain list, so the order is part of the contract. With no matching
        // accounts the demo user gets 3, 4500, 800, 20 and 1200.
        return ok({{"codes", account.inviteCodes},
                     {"stat", {registered + 3, 4500, 800, account.user["commission_rate"],
                               account.user["commission_balance"]}}});
    }
    // This GET changes state, so it must stand before the line that answers all remaining GET
    // requests with 404.
    if (get && path == QLatin1String("invite/save")) {
        // The demo account starts with one code and can therefore create four more.
        if (account.inviteCodes.size() >= 5)
            return error(QStringLiteral("已达到创建数量上限"));
        const QString code = QStringLiteral("INV%1").arg(++_serial, 5, 10, QLatin1Char('0'));
        account.inviteCodes.push_back({{"id", _serial}, {"code", str(code)}, {"status", 0}, {"pv", 0},
                                       {"created_at", now()}, {"updated_at", now()}});
        return ok(true);
    }
    if (get && path == QLatin1String("ticket/fetch")) {
        const QString id = request.query.queryItemValue(QStringLiteral("id"));
        // With an id the reply is one ticket including its messages; without one it is a list of
        // rows that leave the messages out.
        if (!id.isEmpty()) {
            for (const Json& ticket : tickets) {
                if (ticket["user"] == email && QString::number(ticket["id"].get<qint64>()) == id) {
                    Json copy = ticket;
                    copy.erase("user");
                    return ok(copy);
                }
            }
            return error(QStringLiteral("工单不存在"));
        }
        Json list = Json::array();
        for (const Json& ticket : tickets) {
            if (ticket["user"] == email) {
                Json row = ticket;
                row.erase("user");
                row.erase("message");
                list.push_back(row);
            }
        }
        return ok(list);
    }
    if (get)
        return FakeResponse::withStatus(404);

    if (path == QLatin1String("ticket/save")) {
        if (qstr(field(body, "subject")).isEmpty() || qstr(field(body, "message")).isEmpty())
            return error(QStringLiteral("工单主题和内容不能为空"), 422);
        // Nothing in this class removes tickets, so the count plus one is a free id. Removing
        // entries from the list would break that.
        const qint64 id = static_cast<qint64>(tickets.size()) + 1;
        tickets.push_back({{"user", email}, {"id", id}, {"level", field(body, "level")}, {"reply_status", 0}, {"status", 0},
                           {"subject", field(body, "subject")}, {"created_at", now()}, {"updated_at", now()},
                           {"message", Json::array({Json{{"id", 1}, {"ticket_id", id}, {"is_me", true},
                                                         {"message", field(body, "message")}, {"created_at", now()}}})}});
        return ok(true);
    }
    if (path == QLatin1String("ticket/reply") || path == QLatin1String("ticket/close")) {
        // The loop needs a mutable reference, since both actions change the stored ticket in
        // place.
        for (Json& ticket : tickets) {
            if (ticket["user"] == email && ticket["id"] == field(body, "id")) {
                // Status 1 means closed here, the reverse of the SSPanel fake. Closing a ticket
                // twice is refused just like replying to a closed one.
                if (ticket["status"] == 1)
                    return error(QStringLiteral("工单已关闭，无法回复"));
                if (path == QLatin1String("ticket/close")) {
                    ticket["status"] = 1;
                } else {
                    // Message ids count from 1 within their ticket, so the size before the append
                    // plus one is the next id.
                    ticket["message"].push_back({{"id", ticket["message"].size() + 1}, {"ticket_id", ticket["id"]},
                                                 {"is_me", true}, {"message", field(body, "message")}, {"created_at", now()}});
                    ticket["updated_at"] = now();
                }
                return ok(true);
            }
        }
        return error(QStringLiteral("工单不存在"));
    }
    if (path == QLatin1String("ticket/withdraw")) {
        if (commConfig["withdraw_close"] == 1)
            return error(QStringLiteral("不支持提现"));
        if (qstr(field(body, "withdraw_account")).isEmpty())
            return error(QStringLiteral("提现账号不能为空"), 422);
        return ok(true);
    }
    if (path == QLatin1String("transfer")) {
        const Json& amount = field(body, "transfer_amount");
        const qint64 commission = account.user["commission_balance"].get<qint64>();
        // The type is tested first, as reading a number from a text would throw. The whole
        // commission may be moved, but no more than that.
        if (!amount.is_number_integer() || amount.get<qint64>() <= 0 || amount.get<qint64>() > commission)
            return error(QStringLiteral("推广佣金余额不足"));
        // Both balances are in cents and their sum stays the same: moving 200 takes the demo user
        // from 1200 and 2050 to 1000 and 2250.
        account.user["commission_balance"] = commission - amount.get<qint64>();
        account.user["balance"] = account.user["balance"].get<qint64>() + amount.get<qint64>();
        return ok(true);
    }
    return FakeResponse::withStatus(404);
}

// Finds the account by the token in the link, with no authorization header involved. The node list
// is the same for everyone, and only the usage header depends on the account.
FakeResponse FakeV2boardPanel::subscription(const RecordedRequest& request)
{
    const QString token = request.query.queryItemValue(QStringLiteral("token"));
    for (const auto& [email, account] : _accounts) {
        // An empty token must not match, because qstr() also returns an empty text for an account
        // whose token is not a string.
        if (!token.isEmpty() && qstr(account.user["token"]) == token) {
            const Json& user = account.user;
            FakeResponse response = FakeResponse::text(shareLinks().join(QLatin1Char('\n')).toUtf8().toBase64());
            // The figures are in bytes and come from the current record; for the demo account they
            // start at 3758096384 up, 22548578304 down and 107374182400 in total. An account
            // without an expiry date reports 0.
            response.headers << qMakePair(QByteArray("subscription-userinfo"),
                                          QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                              .arg(user["u"].get<qint64>())
                                              .arg(user["d"].get<qint64>())
                                              .arg(user["transfer_enable"].get<qint64>())
                                              .arg(user["expired_at"].is_number() ? user["expired_at"].get<qint64>() : 0)
                                              .toLatin1());
            return response;
        }
    }
    return error(QStringLiteral("token is error"), 403);
}

// Opening the link from checkout is the payment itself, as a browser would do it without signing
// in. Opening it again shows the same page and changes nothing, because markPaid() acts on unpaid
// orders only.
FakeResponse FakeV2boardPanel::payPage(const RecordedRequest& request)
{
    const std::string trade = str(request.path.mid(QStringLiteral("/pay/").size()));
    if (!orders.contains(trade))
        return FakeResponse::text("<html><body>订单不存在</body></html>", "text/html; charset=utf-8", 404);
    markPaid(trade);
    return FakeResponse::text("<html><body><h1>演示支付成功</h1><p>请返回客户端。</p></body></html>",
                              "text/html; charset=utf-8");
}

// Turns an unpaid order into a paid one and credits its owner. The trade number must exist, which
// the callers check, since operator[] would add an empty order otherwise.
void FakeV2boardPanel::markPaid(const std::string& trade)
{
    Json& order = orders[trade];
    // This test makes the credit happen once, even if the page is opened and the polls run out for
    // the same order. It also keeps a cancelled order from being paid by a counter that is still
    // running.
    if (order["status"] == 0) {
        order["status"] = 3;
        if (order["period"] == "deposit") {
            Json& user = account(qstr(order["user"]));
            // A deposit order was never reduced by the balance, so total_amount is the full sum to
            // add.
            user["balance"] = user["balance"].get<qint64>() + order["total_amount"].get<qint64>();
        } else if (order["plan_id"].is_number_integer()) {
            Json& user = account(qstr(order["user"]));
            user["plan_id"] = order["plan_id"];
            const Json plan = planById(order["plan_id"].get<qint64>());
            // If the plan has left the list since the order was made, the account still gets its
            // id and expiry date but keeps its old traffic limit.
            if (plan.is_object())
                user["transfer_enable"] = plan["transfer_enable"].get<qint64>() * GB;
            // The expiry is counted from now and not from the previous date, with the same 30 days
            // for every period.
            user["expired_at"] = now() + 30 * 86400;
        }
    }
}

}  // namespace app::test
