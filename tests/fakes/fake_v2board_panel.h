#pragma once

#include "fakes/fake_panel.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>

namespace app::test {

// A V2Board-style panel on loopback that keeps state: accounts with tokens, plans, orders, coupons,
// notices, tickets, invitations, traffic and a subscription whose share links point at 127.0.0.1.
// It answers the JSON API under "/api/v1/" as such a panel does: {"data": ...} on success, an error
// object {"message": ...} with a non-200 status otherwise, 401 for a missing or unknown token.
// The flavour decides the routes that differ between the four panel types. Exact routes set with
// route() still win over the built-in ones, so a test can replace one reply.
class FakeV2boardPanel : public FakePanel {
public:
    using Json = nlohmann::ordered_json;

    enum class Flavor { v2board, v2boardRuel, quorrel, xboard };

    // The demo account that demo-panel serves.
    static QString demoEmail() { return QStringLiteral("demo@example.com"); }
    static QString demoPassword() { return QStringLiteral("demo123456"); }
    // The e-mail verification code that the panel "sends".
    static QString emailCode() { return QStringLiteral("123456"); }

    explicit FakeV2boardPanel(Flavor flavor = Flavor::quorrel, QObject* parent = nullptr);

    Flavor flavor() const { return _flavor; }
    void setFlavor(Flavor flavor) { _flavor = flavor; }

    // Adds an account (a user object like the demo's, with no plan) and gives its user object.
    Json& addAccount(const QString& email, const QString& password);
    // The user object of an account; throws when there is none.
    Json& account(const QString& email);
    bool hasAccount(const QString& email) const;
    // A token that the panel accepts for the account, as login would give it.
    QString issueToken(const QString& email);
    // Forgets every issued token (the sign-in has expired).
    void revokeTokens() { _tokens.clear(); }

    // The subscription link of an account and the share links it serves.
    QString subscribeUrl(const QString& email) const;
    QStringList shareLinks() const;

    // The panel's data, open for tests to change.
    Json plans;
    Json coupons;
    Json paymentMethods;
    Json notices;
    Json trafficLog;
    Json guestConfig;
    Json commConfig;
    Json giftCards;  // code -> {"type", "value"}
    Json orders;     // trade_no -> order, per account e-mail in "user"
    Json tickets;
    // A payment page opened in the browser is never visited in tests: with this above 0, an order
    // whose checkout gave a payment page is marked paid by the panel at its n-th status request
    // after the checkout.
    int paidAfterPolls = 0;
    // The notice list answers after this long (a notice that arrives while the user already works).
    int noticeDelayMs = 0;

private:
    struct Account {
        QString password;
        Json user;
        Json inviteCodes = Json::array();
    };

    void seedDemoData();
    FakeResponse dispatch(const RecordedRequest& request);
    FakeResponse passport(const RecordedRequest& request, const QString& path);
    FakeResponse user(const RecordedRequest& request, const QString& path, Account& account);
    FakeResponse shop(const RecordedRequest& request, const QString& path, Account& account);
    FakeResponse support(const RecordedRequest& request, const QString& path, Account& account);
    FakeResponse subscription(const RecordedRequest& request);
    FakeResponse payPage(const RecordedRequest& request);
    Account* signedIn(const RecordedRequest& request);
    Json subscribeReply(const Account& account) const;
    Json planById(qint64 id) const;
    QString newTradeNo();
    // The order is paid: the plan (or the recharge) goes to its account.
    void markPaid(const std::string& trade);
    std::map<std::string, int> _pollsUntilPaid;  // trade_no -> status requests left

    Flavor _flavor;
    std::map<QString, Account> _accounts;
    std::map<QString, QString> _tokens;  // token -> e-mail
    int _serial = 0;
};

}  // namespace app::test
