#include "support/customer_service_pages.h"

#include "log/log.h"
#include "platform/web_engine_gate.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

namespace app {

const QString CustomerServicePages::kWebViewPage = QStringLiteral("qrc:/Pendrix/Support/WindowsWebView.qml");
const QString CustomerServicePages::kCustomPage = QStringLiteral("qrc:/Pendrix/Support/CustomServiceWindows.qml");
const QString CustomerServicePages::kChatPage = QStringLiteral("qrc:/Pendrix/Support/ChatwootChatScreen.qml");

bool CustomerServicePages::webPagesCanOpen()
{
    if (WebEngineGate::mayStart())
        return true;
    // Started here, the web engine would end the whole client: its sandbox cannot run as root.
    logLine(QStringLiteral("CustomerService"), QStringLiteral("网页无法打开: 以 root 运行且未关闭网页引擎沙箱"));
    ToastService::instance().show(QStringLiteral("当前环境无法打开网页"));
    return false;
}

QCoro::Task<> CustomerServicePages::openWebView(QString title, QString url)
{
    if (!webPagesCanOpen())
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("url"), url);
    co_await NavigationService::instance().push(FadePageRoute(kWebViewPage, properties));
}

QCoro::Task<> CustomerServicePages::openCustomPage(QString bridgeData)
{
    if (!webPagesCanOpen())
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("bridgeData"), bridgeData);
    co_await NavigationService::instance().push(FadePageRoute(kCustomPage, properties));
}

QCoro::Task<> CustomerServicePages::openChatwootChat()
{
    co_await NavigationService::instance().push(FadePageRoute(kChatPage));
}

}  // namespace app
