#pragma once

#include "fakes/fake_panel.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <map>

namespace app::test {

// An SSPanel Metron panel on loopback that keeps state: accounts signed in with session cookies
// (PHPSESSID, uid, email, key, expire_in), the user record, shop items, records, tickets with their
// web pages and announcements. Replies are {"ret": 1 | 0, "msg": ...} objects; a request without a
// valid session gets the panel's login page (HTML, status 200), as a real panel's redirect would.
// Paths are matched with a doubled leading slash folded, so base URLs with and without a trailing
// "/" both work. Exact routes set with route() still win.
class FakeSspanelPanel : public FakePanel {
public:
    using Json = nlohmann::ordered_json;

    static QString demoEmail() { return QStringLiteral("demo@example.com"); }
    static QString demoPassword() { return QStringLiteral("demo123456"); }
    static QString emailCode() { return QStringLiteral("123456"); }
    // What a staff member answers on every ticket (shown on the ticket page).
    static QString staffName() { return QStringLiteral("客服小林"); }

    explicit FakeSspanelPanel(QObject* parent = nullptr);

    // The base URL to configure: "http://127.0.0.1:<port>" (no trailing slash).
    QString sspanelUrl() const { return baseUrl(); }

    Json& addAccount(const QString& email, const QString& password);
    Json& account(const QString& email);
    bool hasAccount(const QString& email) const;
    // A session cookie value that the panel accepts for the account, as login would give it.
    QString issueSession(const QString& email);
    void revokeSessions() { _sessions.clear(); }

    QString subscribeUrl(const QString& email) const;
    QStringList shareLinks() const;

    // A ticket's web page as the panel renders it.
    QString ticketPage(qint64 id) const;

    Json shops;          // the "shops" list of "/getusershops"
    Json coupons;        // code -> {"name", "credit"}
    Json announcements;  // the "Anns" list
    Json tickets;        // id text -> {"id","title","status","user","comments":[{"author","time","html"}]}

private:
    struct Account {
        QString password;
        Json user;
        Json payments = Json::array();
        Json bought = Json::array();
        Json charges = Json::array();
    };

    void seedDemoData();
    FakeResponse dispatch(const RecordedRequest& request);
    FakeResponse signedInRoute(const RecordedRequest& request, const QString& path, const QString& email);
    FakeResponse withSession(const Json& body, const QString& email);
    std::optional<QString> sessionOf(const RecordedRequest& request) const;
    Json userInfo(const QString& email) const;

    std::map<QString, Account> _accounts;
    std::map<QString, QString> _sessions;  // PHPSESSID -> e-mail
    int _serial = 0;
};

}  // namespace app::test
