#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace app {

// What the two web-view pages of customer service share: the page is loading until the web view has
// shown its first page (then ready), a failure of that first load closes the page with a toast, and
// only web links are followed (inside the page, or in the browser for new windows).
class WebViewPage : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool isReady READ isReady NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)

public:
    using QObject::QObject;

    bool isReady() const { return _isReady; }
    bool isLoading() const { return _isLoading; }
    virtual QString loadingText() const = 0;
    bool isShown() const { return _shown; }

    // The web view reports that it started or finished loading.
    Q_INVOKABLE void setLoading(bool loading);
    // The web view finished a load; the first one decides whether the page is ready or closes.
    Q_INVOKABLE void loadFinished(bool ok, const QString& error);
    // Whether the web view may go to this address (http, https, and the page's own data).
    Q_INVOKABLE bool acceptsNavigation(const QUrl& url) const;
    // A link that wants a new window opens in the browser (http and https only).
    Q_INVOKABLE void openExternally(const QUrl& url);
    // The page is closed.
    Q_INVOKABLE void close();

signals:
    void changed();

protected:
    // Closes the page with the failure's toast after logging it.
    void fail(const QString& error);
    virtual QString tag() const = 0;
    virtual QString failureToast() const = 0;
    virtual void onReady() {}
    // Whether the web engine may start here (the page's web view comes to life once it has something
    // to load); when not, the page closes with "当前环境无法打开网页".
    bool engineMayStart();

    bool _shown = false;
    bool _isReady = false;
    bool _isLoading = true;
};

// The web-view window of a remote chat page (Crisp, Chatwoot's website chat) under a title.
class WindowsWebView : public WebViewPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowsWebViewModel)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY pageChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY pageChanged)
    // The address the web view loads once started: empty until then, and for anything but http(s).
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageChanged)

public:
    using WebViewPage::WebViewPage;

    QString title() const { return _title; }
    void setTitle(const QString& title);
    QString url() const { return _url; }
    void setUrl(const QString& url);
    QUrl pageUrl() const { return _pageUrl; }
    QString loadingText() const override { return QStringLiteral("正在加载..."); }

    Q_INVOKABLE void start();

signals:
    void pageChanged();

protected:
    QString tag() const override { return QStringLiteral("WindowsWebView"); }
    QString failureToast() const override { return QStringLiteral("页面加载失败"); }
    void onReady() override;

private:
    QString _title;
    QString _url;
    QUrl _pageUrl;
};

// The custom service page: the operator's page template with the bridge data put in as
// window.BRIDGE_DATA, loaded from memory under a fixed origin (no file is written, and the page
// reaches no local file).
class CustomServiceWindows : public WebViewPage {
    Q_OBJECT
    QML_NAMED_ELEMENT(CustomServiceWindowsModel)
    Q_PROPERTY(QString bridgeData READ bridgeData WRITE setBridgeData NOTIFY pageChanged)
    Q_PROPERTY(QString html READ html NOTIFY pageChanged)
    Q_PROPERTY(QUrl baseUrl READ baseUrl CONSTANT)

public:
    // The origin the page runs under.
    static constexpr const char* kOrigin = "https://customer-service.pendrix.invalid/";
    // The web view takes at most this much HTML from memory.
    static constexpr qsizetype kMaxHtmlBytes = 2 * 1024 * 1024 - 4096;

    using WebViewPage::WebViewPage;

    QString bridgeData() const { return _bridgeData; }
    void setBridgeData(const QString& data);
    QString html() const { return _html; }
    QUrl baseUrl() const { return QUrl(QString::fromLatin1(kOrigin)); }
    QString loadingText() const override { return QStringLiteral("正在连接客服..."); }

    Q_INVOKABLE void start();
    QCoro::Task<> initWebView();

    // The template with the bridge data put in before its first "</head>"; empty when the template is
    // empty or has no "</head>".
    static QString injectBridgeData(const QString& htmlTemplate, const QString& bridgeData);

signals:
    void pageChanged();

protected:
    QString tag() const override { return QStringLiteral("CustomServiceWindows"); }
    QString failureToast() const override { return QStringLiteral("客服功能暂不可用"); }
    void onReady() override;

private:
    QString _bridgeData;
    QString _html;
};

}  // namespace app
