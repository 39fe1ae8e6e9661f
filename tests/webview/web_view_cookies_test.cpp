// Clearing the cache deletes the cookies of the customer-service web views: a page that set a cookie
// no longer gets it back once they are cleared.

#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "module/web_view_cookies.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace app::test {
namespace {

TEST(WebViewCookies, ClearingDeletesTheCookiesThatAPageSet)
{
    FakeHttpServer site;
    ASSERT_NE(site.start(), 0);
    site.route("GET", "/set",
               FakeResponse{200,
                            {{"Content-Type", "text/html"}, {"Set-Cookie", "chat_session=abc123; Path=/"}},
                            "<html><body>set</body></html>"});
    site.route("GET", "/check", FakeResponse::text("<html><body>check</body></html>", "text/html"));

    QWebEngineCookieStore* store = QQuickWebEngineProfile::defaultProfile()->cookieStore();
    QObject guard;
    int removed = 0;
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &guard, [&] { ++removed; });

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtWebEngine\nWebEngineView { width: 200; height: 200 }",
                      QUrl(QStringLiteral("qrc:/test/CookieView.qml")));
    std::unique_ptr<QObject> view(component.create());
    ASSERT_NE(view, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(200, 200);
    qobject_cast<QQuickItem*>(view.get())->setParentItem(window.contentItem());
    window.show();

    int loads = 0;
    // Loads the path (a new address each time) and gives the Cookie header that the page sent.
    auto load = [&](const QString& path) -> std::optional<QString> {
        const qsizetype before = site.requestsTo(path).size();
        QUrl url = site.url(path);
        url.setQuery(QStringLiteral("n=%1").arg(++loads));
        view->setProperty("url", url);
        if (!waitUntil([&] { return site.requestsTo(path).size() > before && !view->property("loading").toBool(); },
                       std::chrono::seconds(30)))
            return std::nullopt;
        return site.requestsTo(path).last().header(QStringLiteral("cookie"));
    };

    ASSERT_TRUE(load(QStringLiteral("/set")));
    EXPECT_EQ(load(QStringLiteral("/check")), QStringLiteral("chat_session=abc123"));

    EXPECT_TRUE(awaitTask(clearWebViewCookies()));
    ASSERT_TRUE(waitUntil([&] { return removed > 0; }));
    EXPECT_EQ(load(QStringLiteral("/check")), QString());
}

}  // namespace
}  // namespace app::test
