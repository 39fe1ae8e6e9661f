#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

// The customer-service pages, each pushed as a full-screen page on the root navigator; every open
// completes when its page has been closed (at once when the page cannot open).
class CustomerServicePages {
public:
    static const QString kWebViewPage;
    static const QString kCustomPage;
    static const QString kChatPage;

    // Whether the web pages may open here; when not (the web engine cannot run in this environment),
    // the user is told "当前环境无法打开网页" and nothing is pushed.
    static bool webPagesCanOpen();

    // A remote page (http or https) in the web-view window, under the title.
    static QCoro::Task<> openWebView(QString title, QString url);
    // The custom service page with its bridge data.
    static QCoro::Task<> openCustomPage(QString bridgeData);
    // The native Chatwoot chat page for the configured inbox and the user handed to customer service.
    static QCoro::Task<> openChatwootChat();
};

}  // namespace app
