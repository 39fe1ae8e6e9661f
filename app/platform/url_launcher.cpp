/*
 * Hands a web link to the installed handler, or to the desktop when none is set, and returns the
 * answer it gets.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace app {
namespace {

UrlLauncher::Handler& handler()
{
    static UrlLauncher::Handler value;
    return value;
}

}  // namespace

bool UrlLauncher::isOpenable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool UrlLauncher::open(const QUrl& url)
{
    if (!isOpenable(url))
        return false;
    if (handler())
        return handler()(url);
    return QDesktopServices::openUrl(url);
}

void UrlLauncher::setHandler(Handler value)
{
    handler() = std::move(value);
}

}  // namespace app
