/*
 * Answers HTTP requests the way an SSPanel site would, from accounts, sessions, shop items,
 * coupons and tickets held in memory. dispatch() first serves login, registration, the mail code
 * and subscription links, then looks up the session cookie and hands the rest to signedInRoute().
 * Login and registration issue the session that later requests must carry, so one of them, or
 * issueSession(), has to come first. Purchases, check-ins and tickets change the stored JSON, and
 * later replies are built from that changed state.
 */
#include "fakes/fake_sspanel_panel.h"

#include <QRegularExpression>
#include <QUrl>

namespace app::test {

namespace {

using Json = nlohmann::ordered_json;

// The JSON library expects UTF-8 text in a std::string, which toStdString() yields, so Chinese
// messages reach the reply unharmed.
std::string str(const QString& text)
{
    return text.toStdString();
}

// Anything but a JSON string, null included, becomes an empty QString; a plain get<std::string>()
// would throw there.
QString qstr(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Builds the common reply object and then copies the extra keys into it, so an extra key named
// "ret" or "msg" would replace the standard one. For instance, code 1 with {"tid": 2} gives "ret",
// "msg" and "tid" side by side in one object.
FakeResponse ret(int code, const QString& message, Json extra = Json::object())
{
    Json body{{"ret", code}, {"msg", str(message)}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body[it.key()] = it.value();
    return FakeResponse::json(body);
}

// This is HTML where the caller asked for JSON, so a client has to recognise a lost session by the
// content type or the body.
FakeResponse loginPage()
{
    return FakeResponse::text("<!DOCTYPE html>\n<html><head><title>登录</title></head><body>请先登录</body></html>",
                              "text/html; charset=utf-8");
}

// Full decoding turns "%40" in a posted e-mail back into "@", which the lookup in _accounts
// depends on. A field that was not sent gives an empty string.
QString formValue(const RecordedRequest& request, const QString& key)
{
    return request.form().queryItemValue(key, QUrl::FullyDecoded);
}

QString escapeHtml(const QString& text)
{
    return text.toHtmlEscaped();
}

}  // namespace

FakeSspanelPanel::FakeSspanelPanel(QObject* parent)
    : FakePanel(parent)
{
    // The data is in place before the fallback is installed, so the first request handled by
    // dispatch() already finds the demo account.
    seedDemoData();
    setFallback([this](const RecordedRequest& request) { return dispatch(request); });
}

void FakeSspanelPanel::seedDemoData()
{
    Json& demo = addAccount(demoEmail(), demoPassword());
    demo["class"] = 1;
    demo["class_expire"] = "2030-01-01 00:00:00";
    // Money is text with two decimals. A purchase parses it, subtracts, and writes it back in the
    // same form.
    demo["money"] = "88.80";
    // These byte counts (100 GiB in total, 1 GiB up, 5 GiB down) appear again as fixed text in the
    // subscription header that dispatch() sends, so a change here needs the same change there.
    demo["transfer_enable"] = 107374182400LL;
    demo["u"] = 1073741824LL;
    demo["d"] = 5368709120LL;

    // An item's content is a JSON document stored as text inside the item, hence the dump(). A
    // purchase has to parse that text again to read the bandwidth and class.
    auto content = [](int bandwidth, int expire, int shopClass, const char* extra) {
        return Json{{"bandwidth", bandwidth}, {"expire", expire}, {"class", shopClass}, {"content_extra", extra}}.dump();
    };
    // The plan descriptions come in the shapes the client reads: a list of features, Markdown, HTML.
    const char* standardFeatures =
        R"([{"feature":"100G 流量","support":true},{"feature":"高速节点","support":true},{"feature":"全部节点","support":false}])";
    const char* premiumMarkdown = "**高级版**\n- 300G 流量\n- 全部节点";
    const char* packageHtml = "<p>50G 流量包<br>当月有效</p>";
    // Prices are text, and the purchase route reads them with get<std::string>(), so a numeric
    // price put here would throw.
    shops = Json::array({
        {{"id", 1}, {"name", "标准版月付"}, {"price", "15.00"}, {"status", 1}, {"content", content(100, 30, 1, standardFeatures)}},
        {{"id", 2}, {"name", "标准版季付"}, {"price", "42.00"}, {"status", 1}, {"content", content(100, 90, 1, standardFeatures)}},
        {{"id", 3}, {"name", "标准版年付"}, {"price", "150.00"}, {"status", 1}, {"content", content(100, 365, 1, standardFeatures)}},
        {{"id", 4}, {"name", "高级版月付"}, {"price", "30.00"}, {"status", 1}, {"content", content(300, 30, 2, premiumMarkdown)}},
        {{"id", 5}, {"name", "流量包"}, {"price", "5.00"}, {"status", 1}, {"content", content(50, 0, 0, packageHtml)}},
    });
    // The credit is the number of tenths of the price still to pay: 8.5 turns 15.00 into 12.75.
    coupons = {{"SAVE8", {{"name", "八五折"}, {"credit", "8.5"}}}};
    announcements = Json::array({
        {{"id", 7}, {"date", "2026-12-01 09:30:00"}, {"content", "<h1>系统维护通知</h1><p>今晚 23:00 维护。</p>"}},
        {{"id", 6}, {"date", "2026-11-20"}, {"content", "<p>欢迎使用 Larkvale加速。</p>"}},
    });
    // Tickets are an object keyed by the id as text, and each one repeats its id as a number.
    // Status 1 is open and 0 is closed. The "user" e-mail decides who may see the ticket.
    tickets = Json::object();
    tickets["1"] = {{"id", 1},
                    {"title", "无法连接节点"},
                    {"status", 1},
                    {"user", str(demoEmail())},
                    {"datetime", 1765000000},
                    {"comments", Json::array({
                                     {{"author", "demo"}, {"time", "2026-12-10 08:00:00"}, {"html", "<p>香港节点连不上</p>"}},
                                     {{"author", str(staffName())}, {"time", "2026-12-10 09:15:00"},
                                      {"html", "<p>您好，demo</p>\n<p>请更新订阅后再试。</p>"}},
                                 })}};
    // Sessions and trade numbers draw on this one counter with a pre-increment, so the first value
    // handed out after seeding is 2.
    _serial = 1;
}

// Stores the password and a fresh user record, and returns a reference the caller can adjust. The
// reference stays usable while further accounts are added, because std::map does not move its
// elements. For an e-mail that is already present, the record is replaced but the payment and
// purchase lists are kept.
FakeSspanelPanel::Json& FakeSspanelPanel::addAccount(const QString& email, const QString& password)
{
    Account& account = _accounts[email];
    // Login compares against this copy only. The "passwd" key inside the user record is a separate
    // value that login does not look at.
    account.password = password;
    // The map lookup above has already inserted the new entry, so the size includes it and the
    // first account gets id 1.
    const int id = static_cast<int>(_accounts.size());
    account.user = {{"id", id},
                    {"email", str(email)},
                    {"user_name", str(email.section(QLatin1Char('@'), 0, 0))},
                    {"class", 0},
                    {"class_expire", "1970-01-01 00:00:00"},
                    {"money", "0.00"},
                    {"transfer_enable", 0},
                    {"u", 0},
                    {"d", 0},
                    {"uuid", str(QStringLiteral("0000-%1").arg(id))},
                    {"telegram_id", nullptr},
                    {"isAbleToCheckin", true},
                    {"plan", "A"},
                    {"expire_in", "2030-01-01 00:00:00"},
                    {"passwd", "node-secret"},
                    {"invite_code", str(QStringLiteral("INV%1").arg(id))},
                    {"ref_by", 0}};
    return account.user;
}

// The account must exist: at() throws std::out_of_range for an unknown e-mail instead of creating
// an empty record.
FakeSspanelPanel::Json& FakeSspanelPanel::account(const QString& email)
{
    return _accounts.at(email).user;
}

bool FakeSspanelPanel::hasAccount(const QString& email) const
{
    return _accounts.count(email) != 0;
}

// Earlier sessions of the same account stay valid, so one user can be signed in several times
// until revokeSessions() drops them all.
QString FakeSspanelPanel::issueSession(const QString& email)
{
    // The counter keeps two sessions of one e-mail apart, since the hash part would be equal.
    const QString session = QStringLiteral("sess%1x%2").arg(++_serial).arg(qHash(email), 0, 16);
    _sessions[session] = email;
    return session;
}

// An unknown e-mail does not fail here but gives id 0, so the link ends in "demo0?sub=3". The
// query is always present, which lets userInfo() append further parameters with "&".
QString FakeSspanelPanel::subscribeUrl(const QString& email) const
{
    const auto it = _accounts.find(email);
    const int id = it == _accounts.end() ? 0 : it->second.user.value("id", 0);
    return baseUrl() + QStringLiteral("/link/demo%1?sub=3").arg(id);
}

// The names are percent-encoded because they hold emoji and spaces. Both values go in through one
// arg() call, since with chained calls a sequence such as "%20" in an encoded name could be taken
// for a placeholder.
QStringList FakeSspanelPanel::shareLinks() const
{
    const QString ssUser = QString::fromLatin1(QByteArray("aes-256-gcm:demo-password").toBase64());
    return {
        QStringLiteral("ss://%1@127.0.0.1:18388#%2").arg(ssUser, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("🇭🇰 香港 01")))),
        QStringLiteral("ss://%1@127.0.0.1:18389#%2").arg(ssUser, QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("🇯🇵 日本 01")))),
    };
}

// Finds the e-mail behind the PHPSESSID cookie. A missing cookie and an unknown or revoked value
// both give nullopt, which dispatch() answers with the login page. The other cookies that login
// sets are not consulted.
std::optional<QString> FakeSspanelPanel::sessionOf(const RecordedRequest& request) const
{
    // The name must stand at the start or after a semicolon, so a cookie whose name merely ends in
    // PHPSESSID does not match. "uid=1; PHPSESSID=sess2xab; key=k1" yields "sess2xab".
    static const QRegularExpression sessionCookie(QStringLiteral("(?:^|;\\s*)PHPSESSID=([^;]+)"));
    const QRegularExpressionMatch match = sessionCookie.match(request.header(QStringLiteral("cookie")));
    if (!match.hasMatch())
        return std::nullopt;
    const auto it = _sessions.find(match.captured(1));
    if (it == _sessions.end())
        return std::nullopt;
    return it->second;
}

// Adds a new session's cookies to a JSON reply. The account has to exist already, because the id
// is read through account(), which throws otherwise; registration therefore adds the account
// first.
FakeResponse FakeSspanelPanel::withSession(const Json& body, const QString& email)
{
    FakeResponse response = FakeResponse::json(body);
    const QString session = issueSession(email);
    const int id = account(email).value("id", 0);
    // Several Set-Cookie headers, one with an expiry date that holds a comma, and one cookie the
    // client must not keep.
    response.headers.append({QByteArray("Set-Cookie"), ("PHPSESSID=" + session + "; path=/; HttpOnly").toUtf8()});
    response.headers.append({QByteArray("Set-Cookie"), QStringLiteral("uid=%1; expires=Thu, 01-Jan-2037 00:00:00 GMT; path=/").arg(id).toUtf8()});
    // The "@" is sent as "%40", so a client that shows or compares this cookie has to decode it.
    response.headers.append({QByteArray("Set-Cookie"), ("email=" + QUrl::toPercentEncoding(email) + "; path=/")});
    response.headers.append({QByteArray("Set-Cookie"), QByteArray("key=k") + QByteArray::number(id) + "; path=/"});
    response.headers.append({QByteArray("Set-Cookie"), QByteArray("expire_in=2037-01-01; path=/")});
    response.headers.append({QByteArray("Set-Cookie"), QByteArray("tracking=abc; path=/")});
    return response;
}

// The user record is copied as it stands, so purchases and check-ins show up in the next reply.
// The clash and surge links are the plain subscription link with one more parameter.
FakeSspanelPanel::Json FakeSspanelPanel::userInfo(const QString& email) const
{
    const Json& user = _accounts.at(email).user;
    const QString link = subscribeUrl(email);
    return {{"user", user},
            {"gravatar", "https://www.gravatar.com/avatar/demo"},
            {"subInfo", {{"link", str(link)}, {"clash", str(link + QStringLiteral("&clash=1"))}, {"surge", str(link + QStringLiteral("&surge=4"))}}}};
}

// Renders title, messages and owner from the stored ticket. The id must exist, because the const
// lookup below cannot add a missing key; signedInRoute() checks that before it calls.
QString FakeSspanelPanel::ticketPage(qint64 id) const
{
    const Json& ticket = tickets[std::to_string(id)];
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\"><title>工单</title></head><body>\n");
    // The number goes in first and the title last, so a title that contains "%1" or "%2" is not
    // treated as a placeholder.
    page += QStringLiteral("<div class=\"font-weight-bold font-size-h3 text-dark-75 mb-3\">#%1\n  <strong>%2</strong></div>\n")
                .arg(id)
                .arg(escapeHtml(qstr(ticket["title"])));
    for (const Json& comment : ticket["comments"]) {
        // A reply counts as staff only through the author's name, so a staff message added to a
        // ticket has to use staffName() exactly to get the label.
        const bool staff = qstr(comment["author"]) == staffName();
        if (staff)
            page += QStringLiteral("<span class=\"label\">客服回复</span>\n");
        page += QStringLiteral("<div class=\"d-flex\"><a href=\"#\" class=\"text-dark-75 font-weight-bolder\">%1</a>\n")
                    .arg(escapeHtml(qstr(comment["author"])));
        page += QStringLiteral("<div class=\"font-weight-bold text-muted mr-2\">%1</div></div>\n").arg(qstr(comment["time"]));
        // The message is stored as markup and goes in unchanged, while names and the title are
        // plain text and get escaped.
        page += QStringLiteral("<div class=\"card-spacer-x py-3 toggle-off-item\">\n  %1\n</div>\n").arg(qstr(comment["html"]));
    }
    if (ticket.value("status", 1) == 0)
        page += QStringLiteral("<div class=\"alert\">此工单已关闭</div>\n");
    // The page's user menu names the signed-in user last.
    const QString owner = qstr(ticket["user"]).section(QLatin1Char('@'), 0, 0);
    page += QStringLiteral("<div class=\"topbar\"><a href=\"/user\" class=\"text-dark-75 font-size-base\">%1</a></div>\n")
                .arg(escapeHtml(owner));
    page += QStringLiteral("</body></html>\n");
    return page;
}

// Handles the routes that need no session before it looks at the cookie. The order matters: a
// login or subscription request placed after the session check would get the login page.
FakeResponse FakeSspanelPanel::dispatch(const RecordedRequest& request)
{
    QString path = request.path;
    // One slash is removed per round, so "//auth/login" becomes "/auth/login" and longer runs
    // shrink to one as well.
    while (path.startsWith(QLatin1String("//")))
        path.remove(0, 1);
    const QString& method = request.method;
    const bool post = method == QLatin1String("POST");

    if (post && path == QLatin1String("/auth/login")) {
        const QString email = formValue(request, QStringLiteral("email"));
        // An unknown e-mail and a wrong password share one reply, so the client cannot tell them
        // apart.
        const auto it = _accounts.find(email);
        if (it == _accounts.end() || it->second.password != formValue(request, QStringLiteral("passwd")))
            return ret(0, QStringLiteral("邮箱或者密码错误"));
        return withSession({{"ret", 1}, {"msg", "登录成功"}}, email);
    }
    if (post && path == QLatin1String("/auth/register")) {
        const QString email = formValue(request, QStringLiteral("email"));
        if (hasAccount(email))
            return ret(0, QStringLiteral("邮箱已经被注册了"));
        if (formValue(request, QStringLiteral("passwd")) != formValue(request, QStringLiteral("repasswd")))
            return ret(0, QStringLiteral("两次密码输入不符"));
        // Both checks come before this call, because addAccount() would overwrite the record of an
        // e-mail that is already registered.
        Json& user = addAccount(email, formValue(request, QStringLiteral("passwd")));
        user["user_name"] = str(formValue(request, QStringLiteral("name")));
        return withSession({{"ret", 1}, {"msg", "注册成功！正在进入登录界面"}}, email);
    }
    if (post && path == QLatin1String("/auth/send"))
        return ret(1, QStringLiteral("验证码发送成功，请查收邮件。"));
    // Subscription clients send no cookie, so this answers without a session. The links are joined
    // by line breaks and encoded as Base64 as a whole; the id in the path does not affect the
    // result.
    if (path.startsWith(QLatin1String("/link/"))) {
        FakeResponse response = FakeResponse::text(shareLinks().join(QLatin1Char('\n')).toUtf8().toBase64());
        response.headers.append(
            {QByteArray("Subscription-Userinfo"), QByteArray("upload=1073741824; download=5368709120; total=107374182400")});
        return response;
    }
    const std::optional<QString> email = sessionOf(request);
    if (!email)
        return loginPage();
    return signedInRoute(request, path, *email);
}

// Serves the routes that need a user. dispatch() has already folded the leading slashes and
// resolved the cookie, so the path and e-mail are used as given; whatever matches no route ends in
// the 404 at the bottom.
FakeResponse FakeSspanelPanel::signedInRoute(const RecordedRequest& request, const QString& path, const QString& email)
{
    const QString& method = request.method;
    const bool get = method == QLatin1String("GET");
    const bool post = method == QLatin1String("POST");
    // A session issued for an e-mail without an account makes this throw std::out_of_range.
    Account& account = _accounts.at(email);
    Json& user = account.user;
    // A fixed time for records made during a run keeps replies the same from run to run.
    const QString now = QStringLiteral("2026-12-17 10:00:00");

    if (get && path == QLatin1String("/getuserinfo"))
        return FakeResponse::json({{"ret", 1}, {"info", userInfo(email)}});
    if (post && path == QLatin1String("/user/password")) {
        if (formValue(request, QStringLiteral("oldpwd")) != account.password)
            return ret(0, QStringLiteral("旧密码错误"));
        if (formValue(request, QStringLiteral("pwd")) != formValue(request, QStringLiteral("repwd")))
            return ret(0, QStringLiteral("两次输入不符合"));
        // Reached only when the old password matched and both new entries agree. The current
        // session stays valid, so the client need not sign in again.
        account.password = formValue(request, QStringLiteral("pwd"));
        return ret(1, QStringLiteral("修改成功"));
    }
    if (post && path == QLatin1String("/getuserinviteinfo"))
        return FakeResponse::json({{"ret", 1},
                                   {"inviteInfo",
                                    {{"code", {{"code", qstr(user["invite_code"]).toStdString()}}},
                                     {"invite_num", 3},
                                     {"invite_gift", 5},
                                     {"invite_get_money", 0},
                                     {"code_payback", 20},
                                     {"paybacks_sum", "12.50"},
                                     {"invitePrice", 0},
                                     {"customPrice", 0},
                                     {"paybacks", {{"data", Json::array({{{"id", 1}, {"userid", 9}, {"ref_by", 1}, {"total", "62.50"}, {"ref_get", "12.50"}, {"datetime", 1765000000}, {"user_name", "friend"}}})}}}}}});
    if (get && path == QLatin1String("/user/ajax_data/table/traffic_log"))
        return FakeResponse::json({{"data", Json::array({{{"id", 2}, {"node_id", 1}, {"node_name", "香港 01"}, {"rate", 1.0}, {"traffic", "1.5GB"}, {"log_time", 1765900000}},
                                                         {{"id", 1}, {"node_id", 2}, {"node_name", "日本 01"}, {"rate", 1.5}, {"traffic", "300MB"}, {"log_time", 1765800000}}})}});
    if (post && path == QLatin1String("/user/checkin")) {
        // Once a day: the panel's own page, answered with "ret" and "msg".
        if (!user.value("isAbleToCheckin", false))
            return ret(0, QStringLiteral("您似乎已经签到过了..."));
        // Nothing here sets the flag back, so a second check-in is refused until the record is
        // changed from outside.
        user["isAbleToCheckin"] = false;
        // The stored limit grows by 268435456 bytes, taking the demo account from 107374182400 to
        // 107642617856.
        user["transfer_enable"] = user["transfer_enable"].get<qint64>() + 256LL * 1024 * 1024;
        return ret(1, QStringLiteral("获得了 256MB 流量."));
    }
    if (get && path == QLatin1String("/getusershops"))
        return FakeResponse::json({{"ret", 1}, {"arr", {{"shops", shops}}}});
    // Returns a pointer into shops, or null when no item has the id. The pointer holds only as
    // long as the list is not changed.
    auto shopById = [&](qint64 id) -> const Json* {
        for (const Json& shop : shops) {
            if (shop.value("id", 0) == id)
                return &shop;
        }
        return nullptr;
    };
    if (post && (path == QLatin1String("/user/buy") || path == QLatin1String("/user/buy_traffic_package"))) {
        // Text that is not a number converts to 0, which matches none of the seeded items and so
        // ends in the "not found" reply.
        const Json* shop = shopById(formValue(request, QStringLiteral("shop")).toLongLong());
        if (!shop)
            return ret(0, QStringLiteral("商品不存在"));
        double price = QString::fromStdString((*shop)["price"].get<std::string>()).toDouble();
        const QString coupon = formValue(request, QStringLiteral("coupon"));
        if (!coupon.isEmpty()) {
            // contains() has to come first, since operator[] on this object would add an empty
            // entry for an unknown code.
            if (!coupons.contains(coupon.toStdString()))
                return ret(0, QStringLiteral("优惠码无效"));
            // With SAVE8 the 15.00 item costs 15.00 * 8.5 / 10 = 12.75.
            price = price * qstr(coupons[coupon.toStdString()]["credit"]).toDouble() / 10.0;
        }
        const double balance = qstr(user["money"]).toDouble();
        // The small tolerance keeps binary rounding from refusing a balance that equals the price.
        // The refusal leaves the account untouched, as nothing has been taken yet.
        if (balance + 1e-9 < price)
            return ret(0, QStringLiteral("余额不足，总价为%1元。").arg(price, 0, 'f', 2));
        // The demo balance of 88.80 less 12.75 is stored as "76.05".
        user["money"] = str(QString::number(balance - price, 'f', 2));
        const Json content = Json::parse((*shop)["content"].get<std::string>());
        // A traffic package adds to the current limit and leaves the class alone. A plan replaces
        // both, so a 100 GB plan sets the limit to 107374182400 whatever it was before, and only
        // plans enter the purchase list.
        if (path.endsWith(QLatin1String("traffic_package"))) {
            user["transfer_enable"] = user["transfer_enable"].get<qint64>() + content.value("bandwidth", 0) * 1073741824LL;
        } else {
            user["class"] = content.value("class", 0);
            user["transfer_enable"] = content.value("bandwidth", 0) * 1073741824LL;
            // New purchases go to the front, so the list is newest first while the ids count up.
            // Json::object makes the record one element; a bare brace list could be taken for a
            // list of elements to insert.
            account.bought.insert(account.bought.begin(),
                                  Json::object({{"id", static_cast<int>(account.bought.size()) + 1},
                                   {"shopid", (*shop)["id"]},
                                   {"shopname", (*shop)["name"]},
                                   {"price", str(QString::number(price, 'f', 2))},
                                   {"datetime", str(now)},
                                   {"renew", "0"},
                                   {"auto_reset", "0"},
                                   {"usedd", 1}}));
        }
        return ret(1, QStringLiteral("购买成功"));
    }
    if (post && path == QLatin1String("/user/payment/purchase")) {
        // The number is padded to six digits: counter value 3 gives "T000003". The order is
        // recorded with status 0 and the money of the account does not change here.
        const QString tradeNo = QStringLiteral("T%1").arg(++_serial, 6, 10, QLatin1Char('0'));
        account.payments.insert(account.payments.begin(),
                                Json::object({{"id", static_cast<int>(account.payments.size()) + 1},
                                 {"tradeno", str(tradeNo)},
                                 {"price", str(formValue(request, QStringLiteral("price")))},
                                 {"status", 0},
                                 {"datetime", str(now)}}));
        return FakeResponse::json({{"ret", 1},
                                   {"type", "url"},
                                   {"tradeno", str(tradeNo)},
                                   {"url", str(baseUrl() + QStringLiteral("/pay/") + tradeNo)}});
    }
    if (post && path == QLatin1String("/user/coupon_check")) {
        const std::string code = formValue(request, QStringLiteral("coupon")).toStdString();
        if (!coupons.contains(code))
            return ret(0, QStringLiteral("优惠码无效"));
        // The total is fixed text that fits the 15.00 item with SAVE8; it does not follow the item
        // the client asks about.
        return FakeResponse::json({{"ret", 1}, {"name", coupons[code]["name"]}, {"credit", coupons[code]["credit"]}, {"total", "12.75"}});
    }
    if (get && path == QLatin1String("/user/ajax_data/table/paylist"))
        return FakeResponse::json({{"data", account.payments}});
    if (get && path == QLatin1String("/user/ajax_data/table/shop"))
        return FakeResponse::json({{"data", account.bought}});
    if (post && path == QLatin1String("/getChargeLog"))
        return FakeResponse::json({{"ret", 1}, {"codes", {{"data", account.charges}}}});
    if (get && path == QLatin1String("/user/ajax_data/table/ticket")) {
        Json rows = Json::array();
        // Walking backwards puts the newest ticket first, because ordered_json keeps the order of
        // insertion.
        for (auto it = tickets.rbegin(); it != tickets.rend(); ++it) {
            if ((*it)["user"] != email.toStdString())
                continue;
            rows.push_back({{"id", (*it)["id"]}, {"title", (*it)["title"]}, {"status", (*it)["status"]},
                            {"datetime", (*it)["datetime"]}, {"user_name", user["user_name"]}});
        }
        return FakeResponse::json({{"data", rows}});
    }
    if (post && path == QLatin1String("/user/ticket")) {
        qint64 id = 0;
        // Takes the highest id in use plus one, so gaps cannot lead to a duplicate. With the
        // seeded ticket 1 the next is 2.
        for (const auto& [key, ticket] : tickets.items())
            id = std::max<qint64>(id, ticket["id"].get<qint64>());
        ++id;
        tickets[std::to_string(id)] = {
            {"id", id},
            {"title", str(formValue(request, QStringLiteral("title")))},
            {"status", 1},
            {"user", str(email)},
            {"datetime", 1766000000},
            {"comments", Json::array({{{"author", qstr(user["user_name"]).toStdString()}, {"time", str(now)}, {"html", str(formValue(request, QStringLiteral("content")))}}})}};
        return ret(1, QStringLiteral("提交成功"), {{"tid", id}});
    }
    // The second group tells the web page from the API: "/user/ticket/1/view" fills it,
    // "/user/ticket/1" leaves it empty.
    static const QRegularExpression ticketPath(QStringLiteral("^/user/ticket/(\\d+)(/view)?$"));
    const QRegularExpressionMatch match = ticketPath.match(path);
    if (match.hasMatch()) {
        const std::string key = match.captured(1).toStdString();
        // Another user's ticket gets the same 404 as one that does not exist. contains() runs
        // first because operator[] would insert the missing key.
        if (!tickets.contains(key) || tickets[key]["user"] != email.toStdString())
            return FakeResponse::withStatus(404);
        Json& ticket = tickets[key];
        if (get && !match.captured(2).isEmpty())
            return FakeResponse::text(ticketPage(match.captured(1).toLongLong()).toUtf8(), "text/html; charset=utf-8");
        if (post && match.captured(2).isEmpty()) {
            ticket["comments"].push_back({{"author", user["user_name"]}, {"time", str(now)}, {"html", str(formValue(request, QStringLiteral("content")))}});
            return ret(1, QStringLiteral("提交成功"));
        }
        if (method == QLatin1String("PUT") && match.captured(2).isEmpty()) {
            // Status 0 closes the ticket, and ticketPage() then shows the closed notice. A missing
            // or non-numeric value also converts to 0.
            ticket["status"] = formValue(request, QStringLiteral("status")).toInt();
            return ret(1, QStringLiteral("提交成功"));
        }
    }
    if (get && path == QLatin1String("/user/announcement"))
        return FakeResponse::json({{"ret", 1}, {"Anns", announcements}});
    return FakeResponse::withStatus(404);
}

}  // namespace app::test
