/*
 * Exports a plain C function that asks the default web profile to delete its cookies; C linkage
 * keeps the name unmangled, so it can be looked up.
 */
#include "web_engine_bridge.h"

#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <type_traits>

extern "C" Q_DECL_EXPORT int pendrix_webengine_clear_cookies()
{
    QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
    QWebEngineCookieStore* store = profile ? profile->cookieStore() : nullptr;
    if (!store)
        return 0;
    store->deleteAllCookies();
    return 1;
}

// Stops the build if the function's signature drifts from the pointer type callers use.
static_assert(std::is_same_v<decltype(&pendrix_webengine_clear_cookies), WebEngineClearCookies>);
