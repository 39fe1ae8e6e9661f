#pragma once

#include "panel/http_client.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The user's sign-in credential: the token of a V2Board-style panel ("secure_auth_data") and the
// session cookie of an SSPanel Metron panel ("secure_sspanel_session_cookie"), in memory and in
// SecureStorage. Moves both out of the older plain preferences once.
class TokenService {
public:
    static TokenService& instance();

    // Migrates the legacy preferences and loads the credentials into memory.
    QCoro::Task<> init();
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<std::optional<QString>> getSspanelCookie();
    // A credential for the configured panel type is stored.
    QCoro::Task<bool> isLoggedIn();
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> saveSspanelCookie(QString cookie);
    // Forgets and deletes every credential.
    QCoro::Task<> clear();
    // {"Authorization": token} (the token itself, no scheme word), or empty.
    QCoro::Task<HttpHeaders> authHeader();

    // The in-memory SSPanel cookie, read directly when SSPanel requests build their headers.
    const std::optional<QString>& sspanelCookie() const { return _sspanelCookie; }
    std::optional<qint64> userId() const { return _userId; }

    // Forgets the credentials in memory only; the stored ones stay (tests).
    void reset();

private:
    TokenService() = default;

    QCoro::Task<> migrate(QString legacyKey, QString secureKey, QString foundLog, QString migratedLog,
                          QString removedLog);

    std::optional<QString> _token;
    std::optional<qint64> _userId;
    std::optional<QString> _sspanelCookie;
};

// Whether a credential for the configured panel type is stored, on the process-wide TokenService.
QCoro::Task<bool> isLoggedIn();

}  // namespace app
