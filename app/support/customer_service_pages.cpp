#include "support/customer_service_pages.h"

#include "ui/navigation_service.h"

namespace app {

const QString CustomerServicePages::kWebViewPage = QStringLiteral("qrc:/Pendrix/Support/WindowsWebView.qml");
const QString CustomerServicePages::kCustomPage = QStringLiteral("qrc:/Pendrix/Support/CustomServiceWindows.qml");
const QString CustomerServicePages::kChatPage = QStringLiteral("qrc:/Pendrix/Support/ChatwootChatScreen.qml");

QCoro::Task<> CustomerServicePages::openWebView(QString title, QString url)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("url"), url);
    co_await NavigationService::instance().push(FadePageRoute(kWebViewPage, properties));
}

QCoro::Task<> CustomerServicePages::openCustomPage(QString bridgeData)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("bridgeData"), bridgeData);
    co_await NavigationService::instance().push(FadePageRoute(kCustomPage, properties));
}

QCoro::Task<> CustomerServicePages::openChatwootChat()
{
    co_await NavigationService::instance().push(FadePageRoute(kChatPage));
}

}  // namespace app
