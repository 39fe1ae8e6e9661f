/*
 * Builds the invitation links for both InviteUrlConfig and OfficialWebsite through one joining
 * helper, so the two follow the same slash rules, and chooses the title shown for a link.
 */
#include "config/invite_url_config.h"
#include "config/official_website.h"

#include <QUrl>

namespace app {

namespace {

QString joinInviteLink(QString url, QString path, const QString& param, const QString& code)
{
    if (url.isEmpty())
        return {};
    // With "site//", path "register", param "code" and code "A1" the result is
    // "site/register?code=A1".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1Char('#')))
        path.prepend(QLatin1Char('/'));
    return url + path + QLatin1Char('?') + param + QLatin1Char('=') + code;
}

}  // namespace

QString InviteUrlConfig::buildLink(const QString& code) const
{
    return joinInviteLink(url, path, param, code);
}

QString InviteUrlConfig::displayHost() const
{
    if (name && !name->isEmpty())
        return *name;
    const QUrl parsed(url, QUrl::StrictMode);
    // Text that strict parsing rejects is shown whole.
    if (!parsed.isValid())
        return url;
    return parsed.host();
}

QString OfficialWebsite::buildInviteLink(const QString& code) const
{
    return joinInviteLink(url, registerPath, param, code);
}

}  // namespace app
