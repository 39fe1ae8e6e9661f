// The update dialog's states and rules, without a window: the offer, the download with its progress,
// the downloaded installer, the failure and the mandatory update.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/recording_process_launcher.h"
#include "platform/installer_signature.h"
#include "platform/url_launcher.h"
#include "shell/update/update_dialog.h"
#include "shell/update/update_manager.h"
#include "tls_test_server.h"
#include "ui/dialog_service.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Drives the update dialog's controller without a view, against a local TLS server and with
// replaced hooks for exit, signature check and link opening. open() starts UpdateDialog::show() as
// a coroutine and returns the controller found in the dialog request; a test then calls its
// actions, waits for the state to change and checks texts, recorded hook calls and the answer. The
// hooks and DialogService are shared by the whole process, so SetUp() puts them in a known state
// and TearDown() clears them once an outstanding answer has arrived. The last two tests use no
// fixture because they check static text and state rules.
class UpdateDialogTest : public AppTest {
protected:
    void SetUp() override
    {
        // The server's certificate is generated for each fixture, so it has to be trusted before a
        // download over HTTPS can succeed.
        trustCertificate(identity.certificate);
        DialogService::instance().reset();
        // install() ends in this function; recording the code keeps the test process alive and
        // lets a test prove that no exit was asked for.
        UpdateDialog::setExitFunction([this](int code) { exits << code; });
        // Accepts every installer by default, so tests reach the launch step; the refusal test
        // replaces it after SetUp().
        InstallerSignature::setVerifier([](const QString&) { return InstallerCheck{true, QString()}; });
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        // The dialog's answer reaches the caller on a later turn of the event loop: the caller below
        // writes into this fixture, so it must have finished before the fixture goes.
        if (shown)
            EXPECT_TRUE(waitUntil([this] { return answer.has_value(); }, 5s));
        // Two of these hooks hold a pointer to the fixture, so they are cleared before it is
        // destroyed, but after the wait above, while the dialog may still use them.
        UpdateDialog::setExitFunction({});
        UpdateDialog::setDownloadPageProvider({});
        InstallerSignature::setVerifier({});
        UrlLauncher::setHandler({});
    }

    // Builds an offer whose download address points at the local server. The last part of the path
    // decides the installer's file name, which is why some tests pass their own.
    UpdateCheckResult offer(bool mandatory, const QString& path = QStringLiteral("/dl/Larkvale-Setup.exe")) const
    {
        UpdateCheckResult result;
        result.latestVersion = QStringLiteral("9.1.0");
        result.releaseNotes = QStringLiteral("新增节点测速\n修复若干问题");
        result.isMandatory = mandatory;
        result.windowsUrl = server.url(path);
        return result;
    }

    // Opens the dialog as a caller does and gives the controller the view would bind to.
    UpdateDialog* open(const UpdateCheckResult& result)
    {
        // Tells TearDown() that an answer is owed; a test that never calls open() must not wait
        // five seconds for one.
        shown = true;
        // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement, before the dialog is answered.
        [](UpdateDialogTest* test, UpdateCheckResult r) -> QCoro::Task<> {
            test->answer = co_await UpdateDialog::show(&test->page, std::move(r));
        }(this, result);
        // A QCoro task runs at once up to its first suspension, so the request can be looked up
        // without turning the event loop. Id 0 means that no dialog is open, and the caller gets
        // null.
        const int id = DialogService::instance().topId();
        if (id == 0)
            return nullptr;
        // The controller travels to the view as the request's "dialog" property. The cast gives
        // null if the property holds something else, so tests assert the pointer before using it.
        return qobject_cast<UpdateDialog*>(
            DialogService::instance().request(id).properties.value(QStringLiteral("dialog")).value<QObject*>());
    }
    // Reads the flag from the request on top at the moment of the call, so it shows whether the
    // controller has updated the request after a state change.
    static bool barrierCloses() { return DialogService::instance().request(DialogService::instance().topId()).dismissible; }
    bool isOpen() const { return !DialogService::instance().openIds().isEmpty(); }

    // Must stay above the server: members are built in the order they are declared, and the server
    // is constructed from this certificate.
    LoopbackCertificate identity = LoopbackCertificate::generate();
    TlsTestServer server{identity};
    // Plays the page that asks for the dialog. show() needs one; with null it opens nothing.
    QObject page;
    bool shown = false;
    // Empty until show() has finished, so having a value means the dialog was answered, whatever
    // the answer is.
    std::optional<bool> answer;
    QList<int> exits;
    QList<QUrl> opened;
    LogCapture log;
};

TEST_F(UpdateDialogTest, OfferDownloadAndTheDownloadedInstaller)
{
    // 300 KiB gives the download room for several progress reports; the test below needs at least
    // two.
    const QByteArray body(300 * 1024, 'x');
    server.setReply({200, body});
    UpdateDialog* dialog = open(offer(false));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(DialogService::instance().request(DialogService::instance().topId()).content, QUrl(UpdateDialog::viewUrl));

    EXPECT_EQ(dialog->state(), UpdateState::info);
    EXPECT_EQ(dialog->title(), QStringLiteral("发现新版本"));
    EXPECT_EQ(dialog->versionBadge(), QStringLiteral("v9.1.0"));
    EXPECT_EQ(dialog->noteLines(), (QStringList{QStringLiteral("新增节点测速"), QStringLiteral("修复若干问题")}));
    EXPECT_TRUE(dialog->canClose());
    EXPECT_TRUE(barrierCloses());

    QList<double> seen;
    QStringList states;
    // Connected before update() so that the first change is caught too. The dialog is also the
    // context object, which ends the connection when the dialog is destroyed.
    QObject::connect(dialog, &UpdateDialog::changed, dialog, [&] {
        states << dialog->stateName();
        if (dialog->state() == UpdateState::downloading)
            seen << dialog->progress();
    });
    // The state changes before update() returns, so the checks that follow need no wait; the
    // transfer itself goes on in the event loop.
    dialog->update();
    EXPECT_EQ(dialog->state(), UpdateState::downloading);
    EXPECT_EQ(dialog->title(), QStringLiteral("正在下载"));
    EXPECT_EQ(dialog->percentText(), QStringLiteral("0%"));
    EXPECT_FALSE(dialog->canClose());
    EXPECT_FALSE(barrierCloses());
    dialog->later();
    dialog->back();
    EXPECT_TRUE(isOpen());  // neither closes it while downloading

    ASSERT_TRUE(waitUntil([&] { return dialog->state() != UpdateState::downloading; }, 10s));
    EXPECT_EQ(dialog->state(), UpdateState::readyToInstall);
    // "downloaded" is passed at once: the view never sees it
    EXPECT_FALSE(states.contains(QStringLiteral("downloaded")));
    EXPECT_EQ(dialog->title(), QStringLiteral("下载完成"));
    const QString path = folders.downloads() + QStringLiteral("/Larkvale-Setup.exe");
    EXPECT_EQ(dialog->downloadedPath(), path);
    EXPECT_EQ(dialog->downloadedText(), QStringLiteral("已下载 Larkvale-Setup.exe"));
    // Only a lower bound, because the number of reports depends on how the body is split on its
    // way.
    EXPECT_GE(seen.size(), 2);
    EXPECT_DOUBLE_EQ(seen.last(), 1.0);
    EXPECT_FALSE(dialog->canClose());
    EXPECT_FALSE(barrierCloses());
    dialog->back();
    EXPECT_TRUE(isOpen());

    // "打开所在文件夹" reveals the file and the dialog stays
    RecordingProcessLauncher launcher;
    // The launcher recorder is declared just before this call so that the call cannot open a real
    // Explorer window. The launch may come on a later turn, hence the wait.
    dialog->reveal();
    ASSERT_TRUE(waitUntil([&] { return !launcher.launches().isEmpty(); }, 2s));
    EXPECT_EQ(launcher.launches()[0].program, QStringLiteral("explorer"));
    // The switch and the path form one argument, and the path is converted to backslashes first.
    EXPECT_EQ(launcher.launches()[0].arguments, QStringList{QStringLiteral("/select,") + UpdateManager::windowsPath(path)});
    EXPECT_TRUE(isOpen());

    // "稍后安装" closes it with false
    dialog->later();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(isOpen());
    // Putting the installation off must leave the client running.
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(UpdateDialogTest, AFailedDownloadOffersCancelAndRetry)
{
    server.setReply({404, "gone"});
    UpdateDialog* dialog = open(offer(true));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("重要更新"));
    // mandatory: no "稍后", the barrier and back do nothing
    EXPECT_FALSE(dialog->canClose());
    EXPECT_FALSE(barrierCloses());
    dialog->later();
    dialog->back();
    // Makes the same request as a barrier tap, and has to be ignored because the dialog is not
    // dismissible.
    DialogService::instance().dismiss(DialogService::instance().topId());
    EXPECT_TRUE(isOpen());

    dialog->update();
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::error; }, 10s));
    EXPECT_EQ(dialog->title(), QStringLiteral("更新失败"));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("下载失败，请重试"));
    EXPECT_TRUE(dialog->canClose());   // back may close a failed mandatory update
    EXPECT_FALSE(barrierCloses());     // the barrier never does
    // Hidden files are listed as well, so a leftover temporary file would be noticed even if its
    // name starts with a dot.
    EXPECT_TRUE(QDir(folders.downloads()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // "重试" downloads again; the old error text stays but only the error state shows it
    server.setReply({200, "MZ installer"});
    // From the error state update() starts over. The message is kept in errorMessage() until then
    // and beyond, so it cannot be used to tell whether the dialog is in the error state.
    dialog->update();
    EXPECT_EQ(dialog->state(), UpdateState::downloading);
    EXPECT_EQ(dialog->errorMessage(), QStringLiteral("下载失败，请重试"));
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::readyToInstall; }, 10s));
    // One request for the failed attempt and one for the retry.
    EXPECT_EQ(server.paths().size(), 2);

    // a mandatory update can still be put off once it is downloaded
    dialog->later();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogTest, CancelClosesAFailedDownloadWithFalse)
{
    UpdateCheckResult result = offer(false);
    // The address names the TLS server's own port, so an attempt to fetch it would reach that
    // server; the empty path list below shows that the scheme was refused first.
    result.windowsUrl = QStringLiteral("http://127.0.0.1:%1/Setup.exe").arg(server.port());  // not https
    UpdateDialog* dialog = open(result);
    ASSERT_NE(dialog, nullptr);
    dialog->update();
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::error; }, 5s));
    EXPECT_TRUE(server.paths().isEmpty());
    // After a failure the barrier follows the mandatory flag: it closes this optional update, but
    // not the mandatory one in the test above.
    EXPECT_TRUE(barrierCloses());
    dialog->later();  // "取消"
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogTest, TheBarrierClosesAnOfferThatIsNotMandatory)
{
    UpdateDialog* dialog = open(offer(false));
    ASSERT_NE(dialog, nullptr);
    // The same call that a mandatory offer ignores closes this one and answers false.
    DialogService::instance().dismiss(DialogService::instance().topId());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogTest, InstallAndExitEndsTheProcessWhateverTheInstallerDoes)
{
    server.setReply({200, "MZ installer"});
    // Both rounds share the fixture, so the exit codes and the answer are cleared each time;
    // otherwise the waits would pass on the first round's values.
    for (const bool starts : {true, false}) {
        SCOPED_TRACE(starts);
        exits.clear();
        answer.reset();
        RecordingProcessLauncher launcher;
        // With false the launch is reported as failed. The client is still expected to exit with
        // code 0.
        launcher.detachedStarts = starts;
        UpdateDialog* dialog = open(offer(false));
        ASSERT_NE(dialog, nullptr);
        dialog->install();  // nothing downloaded yet: nothing happens
        // Gives a wrongly queued exit time to show up before the check that nothing happened.
        spinFor(20ms);
        EXPECT_TRUE(exits.isEmpty());

        dialog->update();
        ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::readyToInstall; }, 10s));
        dialog->install();
        ASSERT_TRUE(waitUntil([&] { return !exits.isEmpty(); }, 2s));
        EXPECT_EQ(exits, QList<int>{0});
        ASSERT_EQ(launcher.launches().size(), 1);
        // The path is read from the dialog because it differs between rounds: the first download
        // takes Larkvale-Setup.exe, so the second is saved as "Larkvale-Setup (2).exe".
        EXPECT_EQ(launcher.launches()[0].program, *dialog->downloadedPath());
        EXPECT_TRUE(launcher.launches()[0].detached);
        // The exit function here only records, so the dialog is still open. The reset closes it,
        // and its answer must arrive before the next round clears the field.
        DialogService::instance().reset();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    }
}

// An installer that fails its signature check is not started, the client stays, and the dialog
// explains it and sends the user to the download page instead of downloading the same file again.
TEST_F(UpdateDialogTest, ARefusedInstallerKeepsTheClientAndOffersTheDownloadPage)
{
    server.setReply({200, "MZ unsigned installer"});
    RecordingProcessLauncher launcher;
    // Replaces the accepting verifier from SetUp(). The check belongs to install(), so the
    // download still reaches readyToInstall.
    InstallerSignature::setVerifier([](const QString&) { return InstallerCheck{false, QStringLiteral("安装包没有数字签名")}; });
    UpdateDialog::setDownloadPageProvider([](const UpdateCheckResult&) { return QUrl(QStringLiteral("https://larkvale.example/download")); });
    UpdateDialog* dialog = open(offer(true));
    ASSERT_NE(dialog, nullptr);
    dialog->update();
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::readyToInstall; }, 10s));
    EXPECT_FALSE(dialog->downloadPageOffered());
    dialog->install();
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::error; }, 2s));

    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(launcher.launches().isEmpty());
    EXPECT_EQ(dialog->title(), QStringLiteral("更新失败"));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("安装包未通过签名验证，已停止安装。请前往下载页面重新下载"));
    EXPECT_TRUE(dialog->downloadPageOffered());
    // Elsewhere update() in the error state means retry; after a refused signature it does
    // nothing, and the request count stays at one.
    dialog->update();  // no second download of the same file
    EXPECT_EQ(dialog->state(), UpdateState::error);
    EXPECT_EQ(server.paths().size(), 1);
    dialog->openDownloadPage();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://larkvale.example/download"))});
    EXPECT_TRUE(isOpen());

    dialog->later();  // "取消"
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2s));
    EXPECT_FALSE(*answer);
}

TEST_F(UpdateDialogTest, AnUnsafeFileNameIsRefusedBeforeTheDownload)
{
    // The escape decodes to U+202E, the right-to-left override, which would make the name display
    // in a different order from the one it is stored in.
    UpdateDialog* dialog = open(offer(false, QStringLiteral("/dl/Setup%E2%80%AEexe.pdf")));
    ASSERT_NE(dialog, nullptr);
    dialog->update();
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == UpdateState::error; }, 5s));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("安装包文件名含有不安全的字符，已拒绝下载"));
    EXPECT_TRUE(dialog->downloadPageOffered());
    EXPECT_TRUE(server.paths().isEmpty());
    // Without a website in the configuration the download address itself is the page.
    dialog->openDownloadPage();
    // No page provider is set in this test, so the dialog falls back to the offer's own address.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl(offer(false, QStringLiteral("/dl/Setup%E2%80%AEexe.pdf")).windowsUrl));
}

TEST_F(UpdateDialogTest, NoPageNoDialog)
{
    // Without a page, show() must finish by itself; a dialog left waiting would keep awaitTask()
    // from getting its result.
    EXPECT_FALSE(awaitTask(UpdateDialog::show(nullptr, offer(false))));
    EXPECT_FALSE(isOpen());
}

TEST(UpdateDialogTexts, ReleaseNotesAndPercent)
{
    // Seven lines with text and two blank ones: each line is trimmed, blank ones are dropped, and
    // the first five that remain are kept, so the sixth and seventh are lost.
    const QString notes = QStringLiteral("  第一行  \n\n第二行\n   \n第三行\n第四行\n\t第五行\n第六行\n第七行");
    EXPECT_EQ(UpdateDialog::releaseNoteLines(notes),
              (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行"), QStringLiteral("第三行"),
                           QStringLiteral("第四行"), QStringLiteral("第五行")}));
    EXPECT_TRUE(UpdateDialog::releaseNoteLines(QStringLiteral("\n  \n")).isEmpty());

    // Percentages are cut, not rounded: 0.999 gives 99%, so 100% is not shown before the end. 0.29
    // guards the other side: 0.29 * 100 is slightly below 29 in binary floating point, and a bare
    // truncation would show 28%.
    const std::pair<double, const char*> percents[] = {{0.0, "0%"}, {0.999, "99%"}, {0.29, "29%"}, {0.5, "50%"}, {1.0, "100%"}};
    for (const auto& [progress, text] : percents)
        EXPECT_EQ(UpdateDialog::percentText(progress), QString::fromLatin1(text)) << progress;
}

TEST(UpdateDialogRules, WhoMayCloseInWhichState)
{
    struct Case {
        bool mandatory;
        UpdateState state;
        bool canClose;
        bool barrier;
        const char* title;
    };
    // The barrier is at least as strict as canClose: they differ only for a failed mandatory
    // update, which back may close and the barrier may not. canClose is false in readyToInstall
    // although later() closes the dialog there, so it must not be read as a rule for later().
    const Case cases[] = {
        {false, UpdateState::info, true, true, "发现新版本"},
        {true, UpdateState::info, false, false, "重要更新"},
        {false, UpdateState::downloading, false, false, "正在下载"},
        {true, UpdateState::downloading, false, false, "正在下载"},
        {false, UpdateState::downloaded, false, false, "正在安装"},
        {false, UpdateState::readyToInstall, false, false, "下载完成"},
        {true, UpdateState::readyToInstall, false, false, "下载完成"},
        {false, UpdateState::installing, false, false, "正在安装"},
        {false, UpdateState::error, true, true, "更新失败"},
        {true, UpdateState::error, true, false, "更新失败"},
    };
    for (const Case& c : cases) {
        // Turned into a number so that a failing row can print its state.
        const int state = static_cast<int>(c.state);
        EXPECT_EQ(UpdateDialog::canCloseIn(c.state, c.mandatory), c.canClose) << c.mandatory << " " << state;
        EXPECT_EQ(UpdateDialog::barrierClosesIn(c.state, c.mandatory), c.barrier) << c.mandatory << " " << state;
        EXPECT_EQ(UpdateDialog::titleFor(c.state, c.mandatory), QString::fromUtf8(c.title)) << c.mandatory << " " << state;
    }
}

}  // namespace
