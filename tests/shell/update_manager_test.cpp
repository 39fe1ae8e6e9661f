// The update download into the Downloads folder over HTTPS, and revealing and starting the installer.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "fakes/recording_process_launcher.h"
#include "platform/installer_signature.h"
#include "shell/update/update_manager.h"
#include "tls_test_server.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

// Runs the update manager's download, reveal and install steps against local servers, with process
// launches recorded and the signature check replaced. Tests pass an address through resultFor()
// and download(), then compare the returned path, the files in the Downloads folder, the progress
// reports and the log. Install tests write their own installer file, since install() takes just a
// path. The manager and the verifier are shared by the process, so a test that changes the
// verifier relies on TearDown() to clear it. File naming is tested apart, as a static function
// from address to name.
QByteArray installerBytes(int size)
{
    QByteArray bytes(size, '\0');
    // The pattern repeats every 251 bytes, which does not line up with usual block sizes, so a
    // lost, doubled or misplaced block changes the content. Byte 9, for example, is 279 % 251 =
    // 28.
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    return bytes;
}

// Sets just the version and the address; the other fields keep their defaults.
UpdateCheckResult resultFor(const QString& url)
{
    UpdateCheckResult result;
    result.latestVersion = QStringLiteral("9.0.0");
    result.windowsUrl = url;
    return result;
}

// A file that cannot be opened reads as empty, so the comparisons use non-empty content to tell
// the two apart.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UpdateManagerTest : public AppTest {
protected:
    // Trusts this one certificate; a server with another generated certificate must still be
    // turned away.
    void SetUp() override { trustCertificate(identity.certificate); }
    void TearDown() override { InstallerSignature::setVerifier({}); }

    QStringList downloadsEntries() const
    {
        // Hidden entries are included so that a temporary file left by a download shows up in the
        // list.
        return QDir(folders.downloads()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Runs the download to its end before returning, so the caller's list outlives every progress
    // call. Without a list the fractions are dropped.
    std::optional<QString> download(const QString& url, QList<double>* reports = nullptr)
    {
        return awaitTask(UpdateManager::instance().download(resultFor(url), [reports](double fraction) {
            if (reports)
                *reports << fraction;
        }));
    }

    LoopbackCertificate identity = LoopbackCertificate::generate();
    TlsTestServer server{identity};
    LogCapture log;
};

TEST_F(UpdateManagerTest, DownloadsTheInstallerUnderItsNameWithProgress)
{
    const QByteArray body = installerBytes(200 * 1024);
    server.setReply({200, body});
    QList<double> reports;
    // The query stands for a signed link: it must appear neither in the file name nor in the log.
    const std::optional<QString> path = download(server.url("/releases/v9/Larkvale-Setup-9.0.0.exe?sig=abc"), &reports);

    ASSERT_TRUE(path);
    EXPECT_EQ(*path, folders.downloads() + QStringLiteral("/Larkvale-Setup-9.0.0.exe"));
    EXPECT_EQ(readFile(*path), body);
    EXPECT_EQ(downloadsEntries(), QStringList{QStringLiteral("Larkvale-Setup-9.0.0.exe")});  // no temporary left
    ASSERT_GE(reports.size(), 2);
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // The first report comes after some data but before all of it, which shows that progress is
    // sent during the transfer and not just at its end.
    EXPECT_GT(reports.first(), 0.0);
    EXPECT_LT(reports.first(), 1.0);
    EXPECT_DOUBLE_EQ(reports.last(), 1.0);
    // the signed query is not logged, the path is
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Downloading to: ") + *path));
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Download completed: ") + *path));
    EXPECT_FALSE(log.contains(QStringLiteral("sig=abc")));
}

// An existing file of the name is never overwritten: the download takes the next numbered name.
TEST_F(UpdateManagerTest, KeepsAnEarlierFileAndSavesUnderANumberedName)
{
    // The addresses used here have no path, so the name falls back to update.exe, and the earlier
    // file is put exactly there.
    const QString earlier = folders.downloads() + QStringLiteral("/update.exe");
    QDir().mkpath(folders.downloads());
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Longer than the new body, so even a partial overwrite would leave a visible mix of both.
    file.write("an older installer that is longer than the new one");
    file.close();

    server.setReply({200, "new"});
    const std::optional<QString> second = download(server.url(QString()));
    ASSERT_TRUE(second);
    // The number goes before the extension, so the file can still be started, and counting begins
    // at 2.
    EXPECT_EQ(*second, folders.downloads() + QStringLiteral("/update (2).exe"));
    EXPECT_EQ(readFile(*second), QByteArray("new"));
    EXPECT_EQ(readFile(earlier), QByteArray("an older installer that is longer than the new one"));

    server.setReply({200, "newer"});
    const std::optional<QString> third = download(server.url(QString()));
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, folders.downloads() + QStringLiteral("/update (3).exe"));
    EXPECT_EQ(readFile(*second), QByteArray("new"));
}

// A name that hides or reorders what the user reads ("Setup<RLO>exe.pdf" shows as "Setupfdp.exe")
// is refused before any request.
TEST_F(UpdateManagerTest, RefusesAFileNameWithControlCharacters)
{
    // After decoding, the names hold in turn a right-to-left override, a right-to-left isolate, a
    // line feed, a delete character, a zero-width space and a C1 control character.
    const char* paths[] = {"/Setup%E2%80%AEexe.pdf", "/Setup%E2%81%A7.exe", "/setup%0A.exe", "/setup%7F.exe",
                           "/set%E2%80%8Bup.exe", "/setup%C2%85.exe"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        log.clear();
        // downloadInstaller() is used instead of download() because its outcome tells an unsafe
        // name apart from other failures; the dialog needs that to choose its message.
        const InstallerDownload outcome = awaitTask(UpdateManager::instance().downloadInstaller(resultFor(server.url(path)), {}));
        EXPECT_FALSE(outcome.path);
        EXPECT_TRUE(outcome.unsafeName);
        EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Download refused: the file name holds control characters")));
    }
    EXPECT_TRUE(server.paths().isEmpty());
    EXPECT_TRUE(downloadsEntries().isEmpty());
}

TEST_F(UpdateManagerTest, WithoutALengthTheBodyRunsToTheEndAndNothingIsReported)
{
    const QByteArray body = installerBytes(64 * 1024);
    TlsTestServer::Reply reply{200, body};
    // Without a length there is no total to divide by, so no fraction can be reported, yet the
    // whole body must still be saved.
    reply.sendLength = false;
    server.setReply(reply);
    QList<double> reports;
    const std::optional<QString> path = download(server.url("/setup.exe"), &reports);
    ASSERT_TRUE(path);
    EXPECT_EQ(readFile(*path), body);
    EXPECT_TRUE(reports.isEmpty());
}

// Every failure gives no path, leaves nothing new under the final name and keeps an earlier file whole.
TEST_F(UpdateManagerTest, FailuresLeaveNoFileBehind)
{
    // Generated here and not passed to trustCertificate(), so the handshake with its server has to
    // fail.
    const LoopbackCertificate stranger = LoopbackCertificate::generate();
    TlsTestServer untrusted(stranger);
    untrusted.setReply({200, "signed by nobody we trust"});
    FakeHttpServer plain;
    plain.start();
    // The plain server does have the file, so a failure can come only from the refused scheme and
    // not from a missing page.
    plain.route("GET", "/setup.exe", FakeResponse::text("plain text installer"));

    struct Case {
        const char* name;
        // A function, so the address is made when its row runs; the closed port in particular is
        // picked just before it is used.
        std::function<QString()> url;
        TlsTestServer::Reply reply;
        // The start of the expected log text after the manager's tag. Some rows give only the
        // common part, because the rest is the network layer's own wording.
        const char* logged;
    };
    // The body is 100 KiB but sending stops after 40 KiB, so a partial file exists at the moment
    // of failure and has to be removed.
    TlsTestServer::Reply interrupted{200, installerBytes(100 * 1024)};
    interrupted.cutAfter = 40 * 1024;
    // Stops at the same point but leaves the connection open, so nothing but the stall timeout can
    // end the download.
    TlsTestServer::Reply stalled = interrupted;
    stalled.stall = true;
    // Shortened so that the stalled row fails in half a second.
    UpdateManager::instance().setStallTimeout(std::chrono::milliseconds(500));
    const Case cases[] = {
        {"not found", [&] { return server.url("/setup.exe"); }, {404, "no such release"}, "Download failed: HTTP 404"},
        {"server error", [&] { return server.url("/setup.exe"); }, {503, "busy"}, "Download failed: HTTP 503"},
        {"interrupted", [&] { return server.url("/setup.exe"); }, interrupted, "Download failed: "},
        {"stalled", [&] { return server.url("/setup.exe"); }, stalled, "Download failed: "},
        {"untrusted certificate", [&] { return untrusted.url("/setup.exe"); }, {}, "Download failed: "},
        {"plain http", [&] { return plain.url("/setup.exe").toString(); }, {}, "Download failed: Only HTTPS"},
        {"refused", [] { return QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(closedPort()); }, {}, "Download failed: "},
        {"empty url", [] { return QString(); }, {}, "Download URL is empty"},
    };
    QDir().mkpath(folders.downloads());
    const QString earlier = folders.downloads() + QStringLiteral("/setup.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(earlier);
        // Written again for each row under the very name the download would take, so a failure
        // that damages it is noticed in its own row.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("earlier");
        file.close();
        server.setReply(c.reply);
        log.clear();

        EXPECT_FALSE(download(c.url()));
        EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] ") + QString::fromUtf8(c.logged))) << log.joined().toStdString();
        EXPECT_EQ(readFile(earlier), QByteArray("earlier"));
        // One entry in the folder means that neither a temporary file nor a numbered copy was
        // left.
        EXPECT_EQ(downloadsEntries(), QStringList{QStringLiteral("setup.exe")});
    }
    EXPECT_TRUE(plain.requests().isEmpty());  // an http URL is never fetched
    EXPECT_TRUE(untrusted.paths().isEmpty());  // the handshake failed before any request
}

TEST(UpdateManagerFileName, StaysAPlainNameInsideTheFolder)
{
    struct Case {
        const char* url;
        const char* name;
    };
    // The address is decoded first and the name taken after the last slash or backslash, so
    // encoded separators cannot lead out of the folder: "..%2F..%2Fevil.exe" becomes "evil.exe".
    // Characters that Windows forbids, and the comma, turn into underscores, and trailing dots are
    // cut. Nothing usable, or a Windows device name with or without extension, gives "update.exe";
    // "console.exe" merely begins like one and is kept. An empty name means refusal because of a
    // control character.
    const Case cases[] = {
        {"https://dl.example/releases/Setup-1.2.exe", "Setup-1.2.exe"},
        {"https://dl.example/releases/Setup%20Larkvale.exe?x=1#f", "Setup Larkvale.exe"},
        {"https://dl.example", "update.exe"},
        {"https://dl.example/", "update.exe"},
        {"https://dl.example/releases/", "update.exe"},
        {"https://dl.example/a/../../evil.exe", "evil.exe"},
        {"https://dl.example/..", "update.exe"},
        {"https://dl.example/%2E%2E", "update.exe"},
        {"https://dl.example/x/..%2F..%2Fevil.exe", "evil.exe"},
        {"https://dl.example/x/..%5C..%5Cevil.exe", "evil.exe"},
        {"https://dl.example/C%3A%5CWindows%5Cevil.exe", "evil.exe"},
        {"https://dl.example/C%3Aevil.exe", "C_evil.exe"},
        {"https://dl.example/%2Fetc%2Fpasswd", "passwd"},
        {"https://dl.example/a%3Cb%3E%7C%22%3F%2A.exe", "a_b_____.exe"},
        {"https://dl.example/setup.exe%0A", ""},
        {"https://dl.example/Setup%E2%80%AEexe.pdf", ""},
        {"https://dl.example/a,b.exe", "a_b.exe"},
        {"https://dl.example/setup.exe...", "setup.exe"},
        {"https://dl.example/%20%20", "update.exe"},
        {"https://dl.example/CON", "update.exe"},
        {"https://dl.example/nul.exe", "update.exe"},
        {"https://dl.example/com1.txt", "update.exe"},
        {"https://dl.example/console.exe", "console.exe"},
        {"https://dl.example/%E5%AE%89%E8%A3%85.exe", "安装.exe"},
    };
    for (const Case& c : cases) {
        // Read as UTF-8 because the last row expects a Chinese name.
        EXPECT_EQ(UpdateManager::fileNameFromUrl(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.name)) << c.url;
    }
}

TEST_F(UpdateManagerTest, RevealRunsExplorerWithTheFileSelected)
{
    RecordingProcessLauncher launcher;
    struct Case {
        ProcessResult result;
        bool revealed;
    };
    // Explorer often ends with code 1 although it has opened the folder, so 0 and 1 both count as
    // revealed. Code 2 and a failed start do not.
    const Case cases[] = {
        {{true, false, 0, {}, {}}, true},
        {{true, false, 1, {}, {}}, true},
        {{true, false, 2, {}, {}}, false},
        {{false, false, -1, {}, {}}, false},
    };
    for (const Case& c : cases) {
        launcher.clear();
        log.clear();
        // Holds the row by reference, which works because the call below finishes within the same
        // round.
        launcher.runResult = [&](const QString&, const QStringList&) { return c.result; };
        EXPECT_EQ(awaitTask(UpdateManager::instance().revealInFolder(QStringLiteral("C:/Users/u/Downloads/setup.exe"))),
                  c.revealed);
        ASSERT_EQ(launcher.launches().size(), 1);
        EXPECT_EQ(launcher.launches()[0].program, QStringLiteral("explorer"));
        // Slashes become backslashes, and the path stays attached to the switch in one argument.
        EXPECT_EQ(launcher.launches()[0].arguments, QStringList{QStringLiteral("/select,C:\\Users\\u\\Downloads\\setup.exe")});
        EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Windows path: C:\\Users\\u\\Downloads\\setup.exe")));
        // This log line belongs to a failed start alone: the row with code 2 returns false without
        // it.
        EXPECT_EQ(log.contains(QStringLiteral("[UpdateManager] Reveal failed: ")), !c.result.started);
    }
}

TEST_F(UpdateManagerTest, InstallStartsTheDownloadedFileItselfAndNothingElse)
{
    RecordingProcessLauncher launcher;
    InstallerSignature::setVerifier([](const QString&) { return InstallerCheck{true, QString()}; });
    QDir().mkpath(folders.downloads());
    const QString path = folders.downloads() + QStringLiteral("/setup.exe");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // install() needs a file that exists; its content does not matter because the verifier and the
    // launcher are both replaced.
    file.write("MZ");
    file.close();

    EXPECT_EQ(awaitTask(UpdateManager::instance().install(path)), InstallResult::started);
    ASSERT_EQ(launcher.launches().size(), 1);
    // The file is the program itself and gets no arguments, so no shell or helper process stands
    // between the client and the installer.
    EXPECT_EQ(launcher.launches()[0].program, path);
    EXPECT_TRUE(launcher.launches()[0].arguments.isEmpty());
    // Detached, because the installer has to go on running after the client exits.
    EXPECT_TRUE(launcher.launches()[0].detached);
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Open result: done - done")));

    launcher.clear();
    // The signature still passes, so this failure comes from the launch and is reported as failed,
    // not refused.
    launcher.detachedStarts = false;
    EXPECT_EQ(awaitTask(UpdateManager::instance().install(path)), InstallResult::failed);
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Open result: error - No such file or directory")));

    // a file that is not there is not started at all
    launcher.clear();
    // The verifier would accept this path too, so the empty launch list shows that install() stops
    // on the missing file.
    EXPECT_EQ(awaitTask(UpdateManager::instance().install(path + QStringLiteral(".missing"))), InstallResult::failed);
    EXPECT_TRUE(launcher.launches().isEmpty());
    InstallerSignature::setVerifier({});
}

// The installer comes from an address of an unsigned remote configuration: it starts only once its
// signature verifies. Here, as on any system without Authenticode, nothing verifies.
TEST_F(UpdateManagerTest, AnInstallerWhoseSignatureDoesNotVerifyIsNotStarted)
{
    RecordingProcessLauncher launcher;
    QDir().mkpath(folders.downloads());
    const QString path = folders.downloads() + QStringLiteral("/setup.exe");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ unsigned");
    file.close();

    QStringList checked;
    // Records the path it is asked about, to prove that the very file to be started is checked,
    // and checked once.
    InstallerSignature::setVerifier([&checked](const QString& p) {
        checked << p;
        return InstallerCheck{false, QStringLiteral("安装包没有数字签名")};
    });
    // A failed signature has its own result, apart from failed, and the dialog treats the two
    // differently: it exits after a failed start but stays open after a refusal.
    EXPECT_EQ(awaitTask(UpdateManager::instance().install(path)), InstallResult::refused);
    EXPECT_EQ(checked, QStringList{path});
    EXPECT_TRUE(launcher.launches().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Install refused: 安装包没有数字签名")));

    // An empty function brings back the built-in check, which cannot verify anything on this
    // system and must therefore refuse instead of letting the file through.
    InstallerSignature::setVerifier({});
    // Cleared so that the message below can come only from the second attempt.
    log.clear();
    EXPECT_EQ(awaitTask(UpdateManager::instance().install(path)), InstallResult::refused);
    EXPECT_TRUE(launcher.launches().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateManager] Install refused: 此系统无法验证安装包的数字签名")));
}

}  // namespace
