/*
 * Keeps the sign-in credentials in memory in front of secure storage. At start, init moves old
 * plain preferences over before it loads anything; later reads use memory first and go to storage
 * only when nothing is held. Saving and clearing change memory first and storage second, so code
 * that reads the cookie synchronously sees the new state while the storage call is still pending.
 */
#include "panel/token_service.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/preferences.h"

namespace app {

namespace {

// These texts are the keys of data already stored on devices, so changing one cuts users off from
// their saved credential.
const QString kTokenKey = QStringLiteral("secure_auth_data");
const QString kCookieKey = QStringLiteral("secure_sspanel_session_cookie");
const QString kLegacyToken = QStringLiteral("auth_data");
const QString kLegacyCookie = QStringLiteral("sspanel_session_cookie");
const QString kUserId = QStringLiteral("user_id");

void tlog(const QString& message)
{
    logLine(u"TokenService", message);
}

}  // namespace

void TokenService::reset()
{
    _token.reset();
    _userId.reset();
    _sspanelCookie.reset();
}

TokenService& TokenService::instance()
{
    // Created on first use and never deleted, so it stays usable while other statics are destroyed
    // at exit.
    static TokenService* service = new TokenService();
    return *service;
}

QCoro::Task<> TokenService::migrate(QString legacyKey, QString secureKey, QString foundLog, QString migratedLog,
                                    QString removedLog)
{
    auto& preferences = Preferences::instance();
    const std::optional<QString> legacy = preferences.getString(legacyKey);
    if (!legacy || legacy->isEmpty())
        co_return;
    tlog(foundLog);
    const std::optional<QString> current = co_await secureRead(secureKey);
    // A non-empty secure value wins over the legacy one, which is then just deleted.
    if (!current || current->isEmpty()) {
        co_await secureWrite(secureKey, *legacy);
        tlog(migratedLog);
    }
    // Removal comes after the awaited write, so an exception from that write keeps the old copy
    // for another try.
    preferences.remove(legacyKey);
    tlog(removedLog);
}

QCoro::Task<> TokenService::init()
{
    // Both migrations must finish before the reads below, or a freshly moved credential would be
    // missing from memory.
    co_await migrate(kLegacyToken, kTokenKey, QStringLiteral("发现旧版 token，正在迁移到安全存储..."),
                     QStringLiteral("✅ Token 已迁移到安全存储"), QStringLiteral("🗑️ 已删除旧的明文 token"));
    co_await migrate(kLegacyCookie, kCookieKey, QStringLiteral("发现旧版 SSPanel cookie，正在迁移到安全存储..."),
                     QStringLiteral("✅ SSPanel cookie 已迁移到安全存储"),
                     QStringLiteral("🗑️ 已删除旧的明文 SSPanel cookie"));
    _token = co_await secureRead(kTokenKey);
    _sspanelCookie = co_await secureRead(kCookieKey);
    _userId = Preferences::instance().getInt(kUserId);
    tlog(QStringLiteral("init: hasToken=%1, hasUserId=%2")
             .arg(_token ? QStringLiteral("true") : QStringLiteral("false"),
                  _userId ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<std::optional<QString>> TokenService::getToken()
{
    if (_token)
        co_return std::optional<QString>(_token);
    // A missing token isn't remembered as missing: _token stays unset and the next call asks
    // storage again. An empty token, in contrast, counts as held.
    _token = co_await secureRead(kTokenKey);
    co_return std::optional<QString>(_token);
}

QCoro::Task<std::optional<QString>> TokenService::getSspanelCookie()
{
    if (_sspanelCookie)
        co_return std::optional<QString>(_sspanelCookie);
    _sspanelCookie = co_await secureRead(kCookieKey);
    co_return std::optional<QString>(_sspanelCookie);
}

QCoro::Task<bool> TokenService::isLoggedIn()
{
    // The panel type decides which credential counts; a token left from the other type doesn't
    // make the user signed in. An empty text counts as none.
    if (AppConfigService::instance().isSSPanelMetron()) {
        const auto cookie = co_await getSspanelCookie();
        co_return cookie && !cookie->isEmpty();
    }
    const auto token = co_await getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<> TokenService::saveToken(QString token)
{
    _token = token;
    _userId.reset();
    co_await secureWrite(kTokenKey, token);
}

QCoro::Task<> TokenService::saveSspanelCookie(QString cookie)
{
    _sspanelCookie = cookie;
    co_await secureWrite(kCookieKey, cookie);
}

QCoro::Task<> TokenService::clear()
{
    _token.reset();
    _userId.reset();
    _sspanelCookie.reset();
    co_await secureDelete(kTokenKey);
    co_await secureDelete(kCookieKey);
    auto& preferences = Preferences::instance();
    preferences.remove(kUserId);
    // The legacy keys must go too, otherwise the next init would find them, see empty secure
    // storage and bring the old sign-in back.
    preferences.remove(kLegacyToken);
    preferences.remove(kLegacyCookie);
}

QCoro::Task<HttpHeaders> TokenService::authHeader()
{
    const std::optional<QString> token = co_await getToken();
    // Without a token the headers are empty, so no blank Authorization header is sent.
    if (!token || token->isEmpty())
        co_return HttpHeaders{};
    co_return HttpHeaders{{QStringLiteral("Authorization"), *token}};
}

QCoro::Task<bool> isLoggedIn()
{
    return TokenService::instance().isLoggedIn();
}

}  // namespace app
