/*
 * Decides from the configured key whether a request path is encrypted and whether an IV header
 * goes with it. encryptPath reduces the path to its web form and encrypts that under a prefix; if
 * encryption throws, the path comes back unchanged and the request can still go out. The settings
 * are asked for on each call and not kept here.
 */
#include "panel/middleware.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/aes_util.h"

namespace app {

namespace {

QString pathKey()
{
    return AppConfigService::instanceApiSettings().key;
}

}  // namespace

bool Middleware::isEnabled()
{
    return pathKey().size() == 16;
}

HttpHeaders Middleware::ivHeader()
{
    const auto iv = AesUtil::middlewareIv();
    if (!isEnabled() || !iv)
        return {};
    // The IV goes on the wire, never into the log.
    logLine(u"Middleware", QStringLiteral("X-IV: [REDACTED]"));
    return {{QStringLiteral("X-IV"), *iv}};
}

QString Middleware::webPath(const QString& path)
{
    QString web = path;
    if (web.startsWith(QStringLiteral("api/v1/")))
        web = web.mid(7);
    else if (web.startsWith(QStringLiteral("/api/v1/")))
        web = web.mid(8);
    // The branches above cut 7 or 8 characters, so both spellings of api/v1/user/info leave
    // "user/info" and get their slash here. A path without that prefix changes only if it lacks
    // the leading slash.
    if (!web.startsWith(QLatin1Char('/')))
        web.prepend(QLatin1Char('/'));
    return web;
}

QString Middleware::encryptPath(const QString& path)
{
    // One copy of the settings serves the whole call, so key and prefix come from the same
    // reading.
    const auto settings = AppConfigService::instanceApiSettings();
    if (settings.key.size() != 16)
        return path;
    try {
        const QString web = webPath(path);
        const QString prefix = settings.path.isEmpty() ? QStringLiteral("/ez") : settings.path;
        const QString encrypted = AesUtil::encryptPath(web, settings.key, prefix);
        logLine(u"Middleware", QStringLiteral("原路径: %1").arg(path));
        logLine(u"Middleware", QStringLiteral("Web路径: %1").arg(web));
        logLine(u"Middleware", QStringLiteral("加密路径: %1").arg(encrypted));
        return encrypted;
    } catch (const std::exception& error) {
        logLine(u"Middleware", QStringLiteral("加密失败，使用原路径: %1").arg(QString::fromUtf8(error.what())));
        return path;
    }
}

}  // namespace app
