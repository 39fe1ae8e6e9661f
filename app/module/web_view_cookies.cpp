#include "module/web_view_cookies.h"

#include "platform/web_engine_gate.h"

#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

namespace app {

QCoro::Task<bool> clearWebViewCookies()
{
    // Asking for the profile starts the engine; where no web page was opened in this process its
    // cookie store was never opened and holds nothing to clear.
    if (!WebEngineGate::started())
        co_return true;
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    QWebEngineCookieStore* store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        co_return false;
    store->deleteAllCookies();
    co_return true;
}

}  // namespace app
