/*
 * Controls a web-view page from start to close. start marks the page as shown, checks that the
 * engine may run and then publishes something to load; the web view answers through setLoading and
 * loadFinished. _shown gates those answers, so after close or fail a late one changes nothing.
 * WindowsWebView publishes an address that must be set before start, while CustomServiceWindows
 * first loads a template and publishes it as HTML with the bridge data inside.
 */
#include "support/web_view_page.h"

#include "config/asset_decoder.h"
#include "log/log.h"
#include "platform/url_launcher.h"
#include "platform/web_engine_gate.h"
#include "support/customer_service_pages.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

namespace app {

namespace {

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // The host is required too, so "https:" alone is refused, as is any file address.
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

void WebViewPage::setLoading(bool loading)
{
    if (!_shown || loading == _isLoading)
        return;
    _isLoading = loading;
    emit changed();
}

void WebViewPage::loadFinished(bool ok, const QString& error)
{
    if (!_shown)
        return;
    // After the first good load, later ones only end the loading state, even failed ones, so a
    // broken link inside the page does not close it.
    if (_isReady) {
        setLoading(false);
        return;
    }
    if (!ok) {
        fail(error.isEmpty() ? QStringLiteral("页面无法打开") : error);
        return;
    }
    // Both flags are set before the signal and before onReady, so listeners see a page that is
    // ready and no longer loading.
    _isReady = true;
    _isLoading = false;
    emit changed();
    onReady();
}

bool WebViewPage::acceptsNavigation(const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    // These two schemes have no host and fail isWebUrl, so they are named here; openExternally
    // does not take them.
    return isWebUrl(url) || scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

void WebViewPage::openExternally(const QUrl& url)
{
    if (isWebUrl(url))
        UrlLauncher::open(url);
}

void WebViewPage::close()
{
    _shown = false;
}

void WebViewPage::fail(const QString& error)
{
    // Logged before the test, so a failure after closing still leaves a trace, though without a
    // toast or a pop.
    logLine(tag(), QStringLiteral("初始化失败: ") + error);
    if (!_shown)
        return;
    // Cleared before the pop, so a second failure cannot pop the page underneath.
    _shown = false;
    ToastService::instance().show(failureToast());
    NavigationService::instance().pop();
}

bool WebViewPage::engineMayStart()
{
    if (CustomerServicePages::webPagesCanOpen())
        return true;
    _shown = false;
    NavigationService::instance().pop();
    return false;
}

void WindowsWebView::setTitle(const QString& title)
{
    if (title == _title)
        return;
    _title = title;
    emit pageChanged();
}

void WindowsWebView::setUrl(const QString& url)
{
    if (url == _url)
        return;
    _url = url;
    emit pageChanged();
}

void WindowsWebView::start()
{
    if (_shown)
        return;
    // Set before the address check, because fail shows its toast and closes the page only while
    // this is true.
    _shown = true;
    const QUrl url(_url);
    if (!isWebUrl(url)) {
        fail(QStringLiteral("不支持的地址"));
        return;
    }
    if (!engineMayStart())
        return;
    // Noted before pageChanged, since that signal gives the web view its address.
    WebEngineGate::noteStarted();
    _pageUrl = url;
    emit pageChanged();
}

void WindowsWebView::onReady()
{
    logLine(tag(), QStringLiteral("初始化成功: ") + _title);
}

void CustomServiceWindows::setBridgeData(const QString& data)
{
    if (data == _bridgeData)
        return;
    _bridgeData = data;
    emit pageChanged();
}

QString CustomServiceWindows::injectBridgeData(const QString& htmlTemplate, const QString& bridgeData)
{
    const qsizetype head = htmlTemplate.indexOf(QLatin1String("</head>"));
    if (htmlTemplate.isEmpty() || head < 0)
        return {};
    // Base64url needs no escaping inside the script's string.
    QString html = htmlTemplate;
    // The 7 characters replaced are the closing head tag, which the new text ends with. The script
    // thus sits at the end of the head and sets the data before scripts in the body run.
    html.replace(head, 7,
                 QStringLiteral("<script>window.BRIDGE_DATA = \"") + bridgeData + QStringLiteral("\";</script></head>"));
    return html;
}

void CustomServiceWindows::start()
{
    if (_shown)
        return;
    _shown = true;
    if (!engineMayStart())
        return;
    initWebView();  // not awaited: the page shows its loading view meanwhile
}

QCoro::Task<> CustomServiceWindows::initWebView()
{
    QPointer self(this);
    QString html;
    try {
        const QString htmlTemplate = co_await loadEncryptedAsset(QStringLiteral("assets/res/b.dat"));
        // The page can be destroyed or merely closed during the wait. The bridge data is read
        // after it, so a value set meanwhile is used.
        if (!self || !_shown)
            co_return;
        html = injectBridgeData(htmlTemplate, _bridgeData);
        if (html.isEmpty()) {
            logLine(tag(), QStringLiteral("HTML 模板加载失败或格式无效"));
            fail(QStringLiteral("HTML 模板加载失败"));
            co_return;
        }
    } catch (const std::exception& error) {
        if (self)
            fail(QString::fromUtf8(error.what()));
        co_return;
    }
    // Measured in UTF-8 bytes, not in QString characters: a Chinese character usually counts as 3.
    // The limit is 2093056 bytes, and a page of exactly that size passes.
    if (html.toUtf8().size() > kMaxHtmlBytes) {
        fail(QStringLiteral("页面过大"));
        co_return;
    }
    // The page comes from memory under the fixed origin; the view loads it when the text changes.
    WebEngineGate::noteStarted();
    _html = html;
    emit pageChanged();
}

void CustomServiceWindows::onReady()
{
    logLine(tag(), QStringLiteral("WebView 初始化成功"));
}

}  // namespace app
