// The web-view pages' models: the custom page built from the template in memory, the remote page's
// address check, and the first load deciding between ready and closing with a toast.

#include "common/log_capture.h"
#include "common/sandbox_switch.h"
#include "common/test_support.h"
#include "config/asset_bundle.h"
#include "support/web_view_page.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// Drives the two web-view page models through their whole start: the input is set, start() builds
// or checks what will be loaded, and the tests then report the load result by calling
// loadFinished() themselves. A page that gives up shows one toast and leaves the navigation stack,
// so the tests read the outcome from the toast history and the stack depth. Routes, toasts and the
// asset root are shared by the whole process, which is why the fixture resets them before or after
// each test.
class WebViewPageTest : public AppTest {
protected:
    // Leaves "/" with "/page" on top, a depth of 2. A page that closes itself takes the top route
    // away, so the tests expect a depth of 1 afterwards.
    WebViewPageTest()
    {
        NavigationService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/"));
        ToastService::instance().reset();
        NavigationService::instance().pushNamed(QStringLiteral("/page"));
    }
    ~WebViewPageTest() override
    {
        AssetBundle::setRoot(QString());
        NavigationService::instance().reset();
        ToastService::instance().reset();
    }
    // A template of our own below a private asset root.
    void useTemplate(const QByteArray& html)
    {
        // QFile::open() creates a file but no folders, so the path has to exist first. The root
        // set below is the outer assets folder; the inner one belongs to the path looked up
        // beneath it.
        QDir().mkpath(folders.root() + QStringLiteral("/assets/assets/res"));
        QFile file(folders.root() + QStringLiteral("/assets/assets/res/b.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
        file.close();
        // Set only after the file is closed, so a page started next reads the complete template.
        AssetBundle::setRoot(folders.root() + QStringLiteral("/assets"));
    }
    // Reads the history since the last reset. Comparing it with a one-element list therefore also
    // proves that no second toast was shown.
    QStringList toasts() const
    {
        QStringList list;
        for (const auto& record : ToastService::instance().history())
            list << record.text;
        return list;
    }
    LogCapture log;
};

TEST_F(WebViewPageTest, TheShippedTemplateTakesTheBridgeDataInMemory)
{
    CustomServiceWindows page;
    page.setBridgeData(QStringLiteral("eyJhIjoxfQ=="));
    page.start();
    // Waits for either outcome, so a template that fails to load ends the wait at once and shows
    // up in the next expectation instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return !page.html().isEmpty() || !page.isShown(); }));
    EXPECT_TRUE(page.html().contains(QLatin1String("<script>window.BRIDGE_DATA = \"eyJhIjoxfQ==\";</script></head>")));
    EXPECT_EQ(page.baseUrl().scheme(), QStringLiteral("https"));
    // No file of the page anywhere in the temporary folder.
    EXPECT_TRUE(QDir(folders.temporary()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // Having its HTML does not make the page ready; the first successful loadFinished() does.
    EXPECT_FALSE(page.isReady());
    page.loadFinished(true, QString());
    EXPECT_TRUE(page.isReady());
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomServiceWindows] WebView 初始化成功")));
    // Later loads only move the loading flag.
    page.setLoading(true);
    EXPECT_TRUE(page.isLoading());
    // The same failure as a first load would close the page with a toast; after a successful one
    // it only ends the loading state.
    page.loadFinished(false, QStringLiteral("net::ERR"));
    EXPECT_FALSE(page.isLoading());
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(WebViewPageTest, OnlyTheFirstHeadTakesTheData)
{
    // The script goes directly before the first closing head tag; the second one, inside the
    // paragraph, stays untouched.
    EXPECT_EQ(CustomServiceWindows::injectBridgeData(QStringLiteral("<html><head></head><p></head></p>"), QStringLiteral("D")),
              QStringLiteral("<html><head><script>window.BRIDGE_DATA = \"D\";</script></head><p></head></p>"));
    EXPECT_EQ(CustomServiceWindows::injectBridgeData(QStringLiteral("<html><body></body>"), QStringLiteral("D")), QString());
}

TEST_F(WebViewPageTest, ATemplateWithoutHeadClosesThePage)
{
    // The template can be read but has no closing head tag, so there is no place for the data and
    // the page takes the failure path.
    useTemplate("<html><body>no head</body></html>");
    CustomServiceWindows page;
    page.start();
    ASSERT_TRUE(waitUntil([&] { return !page.isShown(); }));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("客服功能暂不可用")});
    EXPECT_EQ(NavigationService::instance().depth(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomServiceWindows] HTML 模板加载失败或格式无效")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomServiceWindows] 初始化失败: HTML 模板加载失败")));
}

TEST_F(WebViewPageTest, RemotePageAddressesAndTheirFirstLoad)
{
    // A local file, a script and an address without a scheme. Each is refused within start(), so
    // no wait is needed before the checks.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "chat.example/widget"}) {
        ToastService::instance().reset();
        // The page refused in the previous round took its route with it, so the stack is rebuilt
        // to a depth of 2 for each address.
        NavigationService::instance().resetTo(QStringLiteral("/"));
        NavigationService::instance().pushNamed(QStringLiteral("/page"));
        WindowsWebView page;
        page.setUrl(QString::fromLatin1(url));
        page.start();
        EXPECT_TRUE(page.pageUrl().isEmpty()) << url;
        EXPECT_EQ(toasts(), QStringList{QStringLiteral("页面加载失败")}) << url;
        EXPECT_EQ(NavigationService::instance().depth(), 1) << url;
    }
    ToastService::instance().reset();
    NavigationService::instance().pushNamed(QStringLiteral("/page"));
    WindowsWebView page;
    page.setTitle(QStringLiteral("在线客服"));
    page.setUrl(QStringLiteral("https://chat.example/widget?website_token=t"));
    page.start();
    EXPECT_EQ(page.pageUrl(), QUrl(QStringLiteral("https://chat.example/widget?website_token=t")));
    // A failed first load shows the same toast as a refused address; the error text goes only to
    // the log.
    page.loadFinished(false, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("页面加载失败")});
    EXPECT_TRUE(log.contains(QStringLiteral("[WindowsWebView] 初始化失败: net::ERR_NAME_NOT_RESOLVED")));

    // Inside the page only web links (and its own data) are followed.
    EXPECT_TRUE(page.acceptsNavigation(QUrl(QStringLiteral("https://chat.example/x"))));
    EXPECT_FALSE(page.acceptsNavigation(QUrl(QStringLiteral("file:///etc/passwd"))));
    // On Windows this scheme opens the system settings, outside the page.
    EXPECT_FALSE(page.acceptsNavigation(QUrl(QStringLiteral("ms-settings:"))));
}

// As root the web engine's sandbox cannot run and the engine would end the client: without the user's
// switch both pages close with a toast before their web view has anything to load.
TEST_F(WebViewPageTest, AsRootWithoutTheSandboxSwitchNeitherPageStartsTheEngine)
{
    if (!ScopedSandboxSwitches::runsAsRoot())
        GTEST_SKIP() << "only as root does the engine refuse its sandbox";
    // Neither switch is set from here on. The later guard in this test is declared after this one
    // and so is destroyed before it.
    ScopedSandboxSwitches none(std::nullopt, std::nullopt);
    {
        WindowsWebView page;
        page.setUrl(QStringLiteral("https://chat.example/widget?website_token=t"));
        page.start();
        EXPECT_FALSE(page.isShown());
        EXPECT_TRUE(page.pageUrl().isEmpty());
    }
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("当前环境无法打开网页")});
    EXPECT_EQ(NavigationService::instance().depth(), 1);

    ToastService::instance().reset();
    // The first page's closing left only "/", so the second page needs a route of its own to
    // close.
    NavigationService::instance().pushNamed(QStringLiteral("/page"));
    {
        CustomServiceWindows page;
        page.setBridgeData(QStringLiteral("eyJhIjoxfQ=="));
        page.start();
        EXPECT_FALSE(page.isShown());
        EXPECT_TRUE(page.html().isEmpty());
    }
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("当前环境无法打开网页")});
    EXPECT_EQ(NavigationService::instance().depth(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] 网页无法打开: 以 root 运行且未关闭网页引擎沙箱")));

    // With the sandbox switched off the page goes ahead.
    ScopedSandboxSwitches off(QByteArray("1"), std::nullopt);
    NavigationService::instance().pushNamed(QStringLiteral("/page"));
    WindowsWebView page;
    page.setUrl(QStringLiteral("https://chat.example/widget?website_token=t"));
    page.start();
    // One switch is enough: the first is set and the second stays unset.
    EXPECT_TRUE(page.isShown());
    EXPECT_EQ(page.pageUrl(), QUrl(QStringLiteral("https://chat.example/widget?website_token=t")));
}

}  // namespace
}  // namespace app::test
