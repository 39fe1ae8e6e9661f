// The update and clock dialogs in the shell's dialog layer on an offscreen window: what each state
// shows and which taps close them.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/hostile_panel.h"
#include "fakes/recording_process_launcher.h"
#include "module/qml_modules.h"
#include "platform/url_launcher.h"
#include "shell/time_check_service.h"
#include "shell/update/update_dialog.h"
#include "tls_test_server.h"
#include "ui/dialog_service.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Shows the real dialog layer in an offscreen window and works it like a user, by finding visible
// text, tapping it and pressing Escape. open() asks for an update dialog through
// UpdateDialog::show() and gives the view time to appear; the answer and the count of outstanding
// dialogs come back through the fixture. SetUp() must choose the style and register the QML
// modules before it creates the layer. TearDown() closes what is still open and waits for the
// count to reach zero before it clears the shared hooks.
class UpdateDialogViewTest : public AppTest {
protected:
    void SetUp() override
    {
        // Qt Quick Controls takes its style when it is first loaded, so this has to come before
        // any QML is created.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        DialogService::instance().reset();
        trustCertificate(identity.certificate);
        // A test that reaches "退出并安装" must not end the test process.
        UpdateDialog::setExitFunction([](int) {});

        QQmlComponent component(&engine);
        // The layer has the same size as the window, so tap positions in the window fall on it
        // directly.
        component.setData("import QtQuick\nimport Pendrix.Ui\nimport Pendrix.State\nimport Pendrix.Shell\nShellOverlays { width: 400; height: 700 }",
                          QUrl(QStringLiteral("qrc:/test/Overlays.qml")));
        // create() returns null when the QML has an error; the assertion below then prints the
        // component's error text.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window.resize(400, 700);
        // This sets the visual parent, which puts the layer in the scene but does not own it;
        // ownership stays with root.
        root->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        // A dialog still open is answered by the reset a moment later: let that answer land while the
        // fixture it writes to still exists.
        EXPECT_TRUE(waitUntil([this] { return pending == 0; }, 5s));
        UpdateDialog::setExitFunction({});
        UpdateDialog::setDownloadPageProvider({});
        UrlLauncher::setHandler({});
    }

    // Collects the item and everything below it in the visual tree, parents before children.
    // Hidden items are included, so callers filter them.
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    // True when the item and all its ancestors are visible. Opacity and position are not looked
    // at, so a fully transparent item would still count.
    static bool shown(QQuickItem* item)
    {
        for (QQuickItem* i = item; i; i = i->parentItem()) {
            if (!i->isVisible())
                return false;
        }
        return true;
    }
    // Finds the first visible item whose "text" property matches exactly, be it a label or a
    // button. An item without that property reads as an empty string and so matches no real text.
    QQuickItem* visibleText(const QString& text) const
    {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("text").toString() == text && shown(item))
                return item;
        }
        return nullptr;
    }
    bool showsText(const QString& text) const { return visibleText(text) != nullptr; }
    // Clicks the centre of the item, converted to window coordinates. A null item, meaning its
    // text was not on screen, fails the test, but the assertion leaves only this helper and the
    // test body goes on.
    void tap(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        spinFor(30ms);
    }
    void tapBarrier()
    {
        // A point close to the window's corner, outside the dialog's panel, so the click lands on
        // the barrier.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(8, 8));
        spinFor(30ms);
    }

    UpdateCheckResult offer(bool mandatory) const
    {
        UpdateCheckResult result;
        result.latestVersion = QStringLiteral("9.1.0");
        result.releaseNotes = QStringLiteral("新增节点测速\n\n修复若干问题\n提升连接稳定性");
        result.isMandatory = mandatory;
        result.windowsUrl = server.url(QStringLiteral("/dl/Larkvale-Setup.exe"));
        return result;
    }
    void open(const UpdateCheckResult& result)
    {
        // Counted before the dialog starts and released when its answer arrives, so one test can
        // open several dialogs and TearDown() waits for all of them.
        ++pending;
        // Pointers and the result are passed as parameters because the lambda is gone long before
        // the coroutine resumes.
        [](UpdateDialogViewTest* test, QObject* page, UpdateCheckResult r) -> QCoro::Task<> {
            const std::optional<bool> shown = co_await UpdateDialog::show(page, std::move(r));
            test->answer = shown;
            --test->pending;
        }(this, &page, result);
        // Lets the view load and appear, since tests look for its text right after open().
        spinFor(100ms);
    }

    LoopbackCertificate identity = LoopbackCertificate::generate();
    TlsTestServer server{identity};
    // The engine and window are declared before root, so root is destroyed first, while both still
    // exist.
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
    QObject page;
    std::optional<bool> answer;
    int pending = 0;  // dialogs opened by open() whose answer has not come back yet
    LogCapture log;
};

TEST_F(UpdateDialogViewTest, AnOfferThatIsNotMandatoryClosesFromLaterOrTheBarrier)
{
    open(offer(false));
    EXPECT_TRUE(showsText(QStringLiteral("发现新版本")));
    EXPECT_TRUE(showsText(QStringLiteral("v9.1.0")));
    EXPECT_TRUE(showsText(QStringLiteral("新增节点测速")));
    EXPECT_TRUE(showsText(QStringLiteral("提升连接稳定性")));
    EXPECT_TRUE(showsText(QStringLiteral("更新")));
    tap(visibleText(QStringLiteral("稍后")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);

    // Clears the first dialog's answer; otherwise the next wait would succeed without the barrier
    // having closed anything.
    answer.reset();
    open(offer(false));
    tapBarrier();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(showsText(QStringLiteral("发现新版本")));
}

TEST_F(UpdateDialogViewTest, ReleaseNotesArePlainTextAndFetchNothing)
{
    // Acts as the picture's host and counts requests, so a fetch caused by the notes would be
    // seen.
    HostilePanel images;
    images.start();
    images.route("/tracker.png", HostilePanel::Reply::html("GIF89a"));
    UpdateCheckResult result = offer(false);
    // Rich text would hide these tags and load the picture. Plain text shows them as they stand,
    // which the exact match below relies on.
    const QString picture = QStringLiteral("<img src=\"%1/tracker.png\" width=\"400\"> <b>加粗</b>").arg(images.apiUrl());
    const QString longLine = QString(3000, QLatin1Char('x'));
    result.releaseNotes = picture + QStringLiteral("\n") + longLine;
    open(result);
    // Shown as written, never as markup, and the long line cut.
    EXPECT_TRUE(showsText(picture));
    // Of 3000 characters the view keeps the first 500 and adds an ellipsis.
    EXPECT_TRUE(showsText(longLine.left(500) + QChar(0x2026)));
    // A picture would load in the background, so it gets time to be requested before the count is
    // trusted to be zero.
    spinFor(300ms);
    EXPECT_EQ(images.countTo("/tracker.png"), 0);
}

TEST_F(UpdateDialogViewTest, AMandatoryUpdateDownloadsAndThenOffersItsThreeChoices)
{
    server.setReply({200, QByteArray(256 * 1024, 'x')});
    open(offer(true));
    EXPECT_TRUE(showsText(QStringLiteral("重要更新")));
    EXPECT_FALSE(showsText(QStringLiteral("稍后")));
    tapBarrier();
    EXPECT_FALSE(answer.has_value());

    tap(visibleText(QStringLiteral("更新")));
    // The transfer from the local server may be over within the short wait inside tap(), so either
    // title is right here.
    EXPECT_TRUE(showsText(QStringLiteral("正在下载")) || showsText(QStringLiteral("下载完成")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("下载完成")); }, 10s));
    EXPECT_TRUE(showsText(QStringLiteral("已下载 Larkvale-Setup.exe")));
    EXPECT_TRUE(showsText(QStringLiteral("请退出应用后手动安装")));
    EXPECT_TRUE(showsText(QStringLiteral("退出并安装")));
    EXPECT_TRUE(showsText(QStringLiteral("打开所在文件夹")));
    // A finished download still has to be answered with a button, for the barrier stays closed in
    // this state.
    tapBarrier();
    EXPECT_FALSE(answer.has_value());

    tap(visibleText(QStringLiteral("稍后安装")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogViewTest, AFailedDownloadShowsItsErrorWithCancelAndRetry)
{
    server.setReply({500, "broken"});
    open(offer(true));
    tap(visibleText(QStringLiteral("更新")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("下载失败，请重试")); }, 10s));
    EXPECT_TRUE(showsText(QStringLiteral("更新失败")));
    EXPECT_TRUE(showsText(QStringLiteral("重试")));
    tapBarrier();  // mandatory: the barrier still does nothing
    EXPECT_FALSE(answer.has_value());
    tap(visibleText(QStringLiteral("取消")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

// Here, as on any system without Authenticode, no installer verifies: "退出并安装" keeps the client,
// says why and offers the download page in place of "重试".
TEST_F(UpdateDialogViewTest, AnInstallerThatFailsItsSignatureCheckOffersTheDownloadPage)
{
    RecordingProcessLauncher launcher;
    QList<QUrl> opened;
    UrlLauncher::setHandler([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    UpdateDialog::setDownloadPageProvider([](const UpdateCheckResult&) { return QUrl(QStringLiteral("https://larkvale.example/download")); });
    QList<int> exits;
    // Replaces the empty function from SetUp() with one that records, to prove that a refused
    // installer does not end the client.
    UpdateDialog::setExitFunction([&exits](int code) { exits << code; });
    server.setReply({200, "MZ unsigned"});
    open(offer(false));
    tap(visibleText(QStringLiteral("更新")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("退出并安装")); }, 10s));
    tap(visibleText(QStringLiteral("退出并安装")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("安装包未通过签名验证，已停止安装。请前往下载页面重新下载")); }, 2s));
    // Retrying would fetch the same refused installer, so the button gives way to the download
    // page.
    EXPECT_FALSE(showsText(QStringLiteral("重试")));
    EXPECT_TRUE(launcher.launches().isEmpty());
    EXPECT_TRUE(exits.isEmpty());
    tap(visibleText(QStringLiteral("前往下载页面")));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://larkvale.example/download"))});
    // Opening the page does not answer the dialog; the user still has to cancel it.
    EXPECT_FALSE(answer.has_value());
    tap(visibleText(QStringLiteral("取消")));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
}

TEST_F(UpdateDialogViewTest, EscapeGoesBackOnlyWhereTheDialogMayClose)
{
    server.setReply({404, "gone"});
    open(offer(true));
    QTest::keyClick(&window, Qt::Key_Escape);
    spinFor(30ms);
    EXPECT_FALSE(answer.has_value());  // a mandatory offer stays
    tap(visibleText(QStringLiteral("更新")));
    ASSERT_TRUE(waitUntil([&] { return showsText(QStringLiteral("下载失败，请重试")); }, 10s));
    // The same key now closes the dialog, because back is allowed once a mandatory update has
    // failed.
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogViewTest, TheClockDialogClosesOnlyFromItsButton)
{
    DialogRequest request;
    request.content = QUrl(TimeCheckService::dialogUrl);
    request.dismissible = false;
    // A negative skew means a slow clock. 200 seconds are 3.33 minutes, and the text checked below
    // says about 4, so the minutes are rounded up.
    request.properties = {{QStringLiteral("message"), TimeCheckService::skewMessage(-200)}};
    std::optional<QVariant> closed;
    // Opened through DialogService directly, so the fixture's pending count does not cover it; the
    // test itself waits for the result at the end.
    [](std::optional<QVariant>* out, DialogRequest r) -> QCoro::Task<> {
        *out = co_await DialogService::instance().open(std::move(r));
    }(&closed, request);
    spinFor(100ms);
    EXPECT_TRUE(showsText(QStringLiteral("系统时间异常")));
    EXPECT_TRUE(showsText(QStringLiteral("检测到您的电脑时间比标准时间慢了约 4 分钟。")));
    EXPECT_TRUE(showsText(QStringLiteral("• 部分节点无法连接")));
    EXPECT_TRUE(showsText(QStringLiteral("请在系统设置中校准时间后重启应用。")));
    // The request is not dismissible, so the tap must leave the result empty.
    tapBarrier();
    EXPECT_FALSE(closed.has_value());
    tap(visibleText(QStringLiteral("我知道了")));
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }, 2s));
}

}  // namespace
