#pragma once

#include "fakes/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>

namespace app::test {

// The card shop on loopback, as its web API answers: {"code": 200, "data": ...} on success and
// {"code": 400, "msg": ...} for a refusal. The captcha image opens a session with the cookie
// "ACG-SHOP"; an order or a query is accepted only with that session's captcha text (captchaText()),
// for the action the captcha was asked for. Orders of a priced commodity wait for payment on a page
// below the shop (markPaid() pays them); free ones deliver their card secret at once. Routes set with
// route() still win, so a test can replace one reply.
class FakeCardShop : public FakeHttpServer {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeCardShop(QObject* parent = nullptr);

    // What the captcha picture reads.
    static QString captchaText() { return QStringLiteral("A7K2"); }
    // The picture itself (PNG).
    static QByteArray captchaImage();

    // The secret delivered for an order of a commodity: "<commodity name>-<serial>".
    void markPaid(const QString& tradeNo);
    // The orders, open for tests: trade_no -> order (with "contact", "password" and "secret").
    std::map<QString, Json> orders;

    Json categories;
    Json commodities;  // with "category_id", "card_count", "description", "password_status"
    Json payMethods;

    // Forgets the routes that tests set; the shop answers on its own again.
    void resetRoutes();

    // Sessions issued, cookie value -> action.
    int sessionCount() const { return static_cast<int>(_sessions.size()); }

private:
    FakeResponse dispatch(const RecordedRequest& request);
    FakeResponse trade(const RecordedRequest& request);
    FakeResponse query(const RecordedRequest& request);
    FakeResponse secret(const RecordedRequest& request);
    // The action of the request's session when its captcha matches, else empty.
    QString sessionAction(const RecordedRequest& request) const;
    Json commodityById(qint64 id) const;

    std::map<QString, QString> _sessions;  // cookie value -> action
    int _serial = 0;
};

}  // namespace app::test
