// Clearing the cache deletes the cookies of the customer-service web views through the web engine's
// bridge (data/webengine.so), which the module loads on first use: a page that set a cookie no longer
// gets it back once they are cleared; where no web page was opened the engine is not started for it.

#include "common/sandbox_switch.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "module/web_view_cookies.h"
#include "platform/web_engine_gate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtWebEngineCore/QWebEngineCookieStore>
#include <QtWebEngineQuick/QQuickWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

namespace app::test {
namespace {

// The processes this one started, by their command names.
QStringList childProcessNames()
{
    QStringList names;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, so the fields are read after its ')'.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self)
            names << QString::fromUtf8(line.mid(open + 1, close - open - 1));
    }
    return names;
}

// Run first in a process of its own, no web page was opened yet: clearing asks nothing of the engine.
// As root and with the sandbox switch taken away, starting the engine would end this process.
TEST(WebViewCookies, ClearingWithNoPageOpenedLeavesTheEngineAlone)
{
    if (WebEngineGate::started())
        GTEST_SKIP() << "a web page was opened earlier in this process";
    ScopedSandboxSwitches none(std::nullopt, std::nullopt);
    EXPECT_TRUE(awaitTask(clearWebViewCookies()));
    EXPECT_FALSE(WebEngineGate::started());
    EXPECT_FALSE(childProcessNames().contains(QStringLiteral("QtWebEngineProc")));
    // Nor was the bridge loaded for it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/data/webengine.so"));
}

TEST(WebViewCookies, ClearingDeletesTheCookiesThatAPageSet)
{
    FakeHttpServer site;
    ASSERT_NE(site.start(), 0);
    site.route("GET", "/set",
               FakeResponse{200,
                            {{"Content-Type", "text/html"}, {"Set-Cookie", "chat_session=abc123; Path=/"}},
                            "<html><body>set</body></html>"});
    site.route("GET", "/check", FakeResponse::text("<html><body>check</body></html>", "text/html"));

    // The web view below stands in for a customer-service page, which notes that it started the engine.
    WebEngineGate::noteStarted();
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

    // Without its bridge the module cannot reach the engine's cookies: it says so and they stay.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(awaitTask(clearWebViewCookies(folder.filePath(QStringLiteral("webengine.so")))));
    EXPECT_EQ(load(QStringLiteral("/check")), QStringLiteral("chat_session=abc123"));
    EXPECT_EQ(removed, 0);

    // The bridge beside the module, loaded as the client loads it.
    ASSERT_TRUE(QFile::exists(webEngineBridgeFile())) << webEngineBridgeFile().toStdString();
    EXPECT_TRUE(awaitTask(clearWebViewCookies()));
    ASSERT_TRUE(waitUntil([&] { return removed > 0; }));
    EXPECT_EQ(load(QStringLiteral("/check")), QString());
}

}  // namespace
}  // namespace app::test
