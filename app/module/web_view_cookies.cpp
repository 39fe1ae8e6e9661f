#include "module/web_view_cookies.h"

#include "log/log.h"
#include "platform/web_engine_gate.h"
#include "webengine/web_engine_bridge.h"

#include <QCoreApplication>
#include <QLibrary>

namespace app {

QString webEngineBridgeFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/webengine.so");
}

QCoro::Task<bool> clearWebViewCookies(QString bridgeFile)
{
    // Asking for the profile starts the engine; where no web page was opened in this process its
    // cookie store was never opened and holds nothing to clear.
    if (!WebEngineGate::started())
        co_return true;
    // A page has loaded the engine by now. The bridge stays loaded, like the engine.
    QLibrary bridge(bridgeFile);
    const auto clear = reinterpret_cast<WebEngineClearCookies>(bridge.resolve(kWebEngineClearCookies));
    if (!clear) {
        logLine(u"WebView", QStringLiteral("清除网页 Cookie 失败: ") + bridge.errorString());
        co_return false;
    }
    co_return clear() != 0;
}

}  // namespace app
