#include "module/web_view_cookies.h"

#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace app {

QCoro::Task<bool> clearWebViewCookies()
{
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    QWebEngineCookieStore* store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        co_return false;
    store->deleteAllCookies();
    co_return true;
}

}  // namespace app
