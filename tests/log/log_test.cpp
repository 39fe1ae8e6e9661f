/*
 * Checks what reaches the log and how: secrets are replaced, addresses masked, data URLs shortened
 * and long lines cut before a line is handed on, and a service copies lines into dated files. The
 * redaction functions are first called directly, then through logLine and Qt's own message
 * handler, with a LogCapture collecting the finished lines. The log function, the Qt message
 * handler and the LogService instance are shared by the whole process, so tests that change them
 * put them back. The file tests also fix the time with a ManualClock, since the date picks the
 * file and the time stamps each line.
 */
#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "log/log.h"
#include "log/log_service.h"
#include "log/qt_message_log.h"
#include "log/redaction.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <thread>

#include <gtest/gtest.h>

using namespace app;
using nlohmann::ordered_json;

// Redaction goes by key and drops the value whatever its type: the object under "cookie" and the
// number under "pwd" both become the same marker string. "auth" is not a sensitive key itself, so
// it stays an object and the walk goes on inside it.
TEST(Redaction, SensitiveValuesAreReplacedWholeAtAnyDepth)
{
    const ordered_json input = ordered_json::parse(R"({
        "email": "a@b.c", "Password": "hunter2", "data": {"token": "t0k", "nested": [{"uuid": "u-1", "name": "n"}]},
        "subscribe_url": "https://x/sub?token=abc", "auth": {"cookie": {"deep": "v"}}, "pwd": 1, "link": "vmess://x"
    })");
    const ordered_json out = redaction::redactJson(input);
    // redactJson leaves the address alone. Masking addresses is a separate step, applied when a
    // line is logged.
    EXPECT_EQ(out["email"], "a@b.c");
    EXPECT_EQ(out["Password"], "[REDACTED]");
    EXPECT_EQ(out["data"]["token"], "[REDACTED]");
    EXPECT_EQ(out["data"]["nested"][0]["uuid"], "[REDACTED]");
    EXPECT_EQ(out["data"]["nested"][0]["name"], "n");
    EXPECT_EQ(out["subscribe_url"], "[REDACTED]");
    EXPECT_EQ(out["auth"]["cookie"], "[REDACTED]");
    EXPECT_EQ(out["pwd"], "[REDACTED]");
    EXPECT_EQ(out["link"], "[REDACTED]");
    // Key order is kept.
    EXPECT_EQ(out.begin().key(), "email");
}

// Keys are compared whole and without regard to case. "keyword" and "tokens_used" contain "key"
// and "token" yet must pass, so a substring match would fail the second loop.
TEST(Redaction, EveryNamedKeyIsSensitive)
{
    for (const char* key : {"password", "token", "key", "secret", "cookie", "auth_data", "passwd", "repasswd", "authorization",
                            "api_key", "apikey", "access_token", "refresh_token", "old_password", "new_password",
                            "subscribe_url", "oldpwd", "pwd", "repwd", "uuid", "link", "clash", "set-cookie"}) {
        EXPECT_TRUE(redaction::isSensitiveKey(QString::fromLatin1(key))) << key;
        EXPECT_TRUE(redaction::isSensitiveKey(QString::fromLatin1(key).toUpper())) << key;
    }
    for (const char* key : {"email", "id", "name", "plan_id", "keyword", "tokens_used"})
        EXPECT_FALSE(redaction::isSensitiveKey(QString::fromLatin1(key))) << key;
}

TEST(Redaction, TruncationHappensAfterRedaction)
{
    // Ten characters come before the token's value, so cutting the raw body at 20 would still show
    // "abcdefghij", and the cut text would no longer parse as JSON. Redacted first, the body is 28
    // characters long, which is still over 20 and so ends in dots.
    const QString body = QStringLiteral(R"({"token":"abcdefghijklmnopqrstuvwxyz0123456789","x":1})");
    const QString shown = redaction::bodyForLog(body, 20);
    EXPECT_FALSE(shown.contains(QStringLiteral("abcdef")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
}

// Without a parse there are no keys to go by, so nothing of the body may be quoted. Its length is
// reported instead, which for the empty body is 0.
TEST(Redaction, BodiesThatDoNotParseAreNeverShown)
{
    const QString cutOff = QStringLiteral(R"({"data":{"auth_data":"secret-token-1","email":"a@b.c)");
    for (const QString& body : {cutOff, QStringLiteral("<html>portal secret-token-1</html>"), QString()}) {
        const QString shown = redaction::bodyForLog(body);
        EXPECT_FALSE(shown.contains(QStringLiteral("secret-token-1"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::number(body.size()))) << shown.toStdString();
    }
    // a body nested past the bound is refused like any other unreadable one
    const QString deep = QString(50000, QLatin1Char('[')) + QString(50000, QLatin1Char(']'));
    // Even one bracket in the result would mean that part of the body was quoted, so the
    // replacement text must not contain any either.
    EXPECT_FALSE(redaction::bodyForLog(deep).contains(QLatin1Char('[')));
    // a long body is cut to the bound
    const QString longBody = QStringLiteral(R"({"x":")") + QString(10000, QLatin1Char('a')) + QStringLiteral(R"("})");
    // "x" is not a sensitive key, so its long value survives redaction and has to be cut. The 3
    // extra characters are the dots added after the cut.
    EXPECT_EQ(redaction::bodyForLog(longBody).size(), redaction::kMaxLoggedBodyChars + 3);
}

TEST(Redaction, WalksStopAtTheirDepthBound)
{
    // A tree built in code (not parsed) deeper than the bound: the walk stops, the stack holds.
    ordered_json deep = ordered_json::array();
    // The innermost array is empty and gets wrapped 1000 times, which gives 1001 levels.
    for (int i = 0; i < 1000; ++i)
        deep = ordered_json::array({std::move(deep)});
    const ordered_json out = redaction::redactJson(deep);
    const ordered_json* at = &out;
    int depth = 0;
    // The marker that replaces the first level past the bound is not an array, and that ends the
    // loop. The count is therefore the number of array levels kept, and the empty innermost array
    // is never indexed.
    while (at->is_array()) {
        at = &(*at)[0];
        ++depth;
    }
    EXPECT_EQ(depth, redaction::kMaxWalkDepth);
    EXPECT_EQ(*at, redaction::kTooDeep);
}

// At most two characters of the part before the @ are kept, and a one-letter name keeps its one.
// The domain stays readable.
TEST(Redaction, EmailAddressesAreMaskedInEveryLine)
{
    EXPECT_EQ(redaction::maskEmail(QStringLiteral("demo@example.com")), QStringLiteral("de***@example.com"));
    EXPECT_EQ(redaction::maskEmail(QStringLiteral("d@example.com")), QStringLiteral("d***@example.com"));
    test::LogCapture capture;
    // The long name with a dot and a plus sign must be masked as one address, leaving "fi***".
    // "no@address" has no dot after the @, so it is not taken for an address.
    logLine(u"Login", QStringLiteral("email: first.last+tag@mail.example.co.uk, to x@y.io; no@address"));
    EXPECT_EQ(capture.lines().last(),
              QStringLiteral("[Login] email: fi***@mail.example.co.uk, to x***@y.io; no@address"));
    EXPECT_TRUE(redaction::isSensitiveKey(QStringLiteral("avatar_url")));
    // one line never grows without bound
    logLine(u"Big", QString(100000, QLatin1Char('z')));
    EXPECT_LT(capture.lines().last().size(), 20000);
}

TEST(Redaction, FormsHeadersCookiesAndUrls)
{
    // Pairs are printed in the order given, and the key match ignores case, so "Authorization" is
    // caught as well.
    EXPECT_EQ(redaction::pairsForLog({{"email", "a@b.c"}, {"passwd", "x"}, {"Authorization", "Bearer y"}}),
              QStringLiteral("{email: a@b.c, passwd: [REDACTED], Authorization: [REDACTED]}"));
    // QVariantMap sorts its keys, so "info" comes out before "oldpwd" although it is given second.
    // The nested map is written as JSON and redacted inside.
    EXPECT_EQ(redaction::mapForLog({{"oldpwd", "1"}, {"info", QVariantMap{{"link", "vmess://s"}}}}),
              QStringLiteral("{info: {\"link\":\"[REDACTED]\"}, oldpwd: [REDACTED]}"));
    // A missing cookie reads "null" and a present one is hidden whole, so the log still tells the
    // two apart.
    EXPECT_EQ(redaction::cookieForLog(QString()), QStringLiteral("null"));
    EXPECT_EQ(redaction::cookieForLog(QStringLiteral("uid=1; key=2")), QStringLiteral("[REDACTED]"));
    // Scheme and host are kept; the port, the path and the query with its token are dropped.
    EXPECT_EQ(redaction::urlForLog(QUrl(QStringLiteral("https://sub.example.com:8443/api/v1/client/subscribe?token=secret"))),
              QStringLiteral("https://sub.example.com"));
    EXPECT_EQ(redaction::forLog(std::nullopt), QStringLiteral("null"));
    EXPECT_EQ(redaction::forLog(ordered_json("plain")), QStringLiteral("plain"));
}

TEST(Redaction, DataUrlsLeaveTheirPayloadOutOfEveryLine)
{
    // The card shop's captcha: 157 KB of base64 that Qt refused to decode.
    const QString payload = QString::fromLatin1(QByteArray(118 * 1024, '\x7f').toBase64());
    // The first line is far longer than the cap on a line, yet its ending must survive, so the
    // payload has to be taken out before the line is cut. In the second, the prefix is matched in
    // any case and written back in lower case, the payload ends at the quote, and the count is of
    // raw characters: "%3Csvg%3E" is 9, not the 5 it decodes to.
    const struct {
        QString line;
        QString logged;
    } cases[] = {
        {QStringLiteral("QML Image: Error decoding: data:image/png;base64,") + payload + QStringLiteral(": Unsupported image format"),
         QStringLiteral("[Shop] QML Image: Error decoding: data:image/png;base64,[已省略 %1 字符]: Unsupported image format").arg(payload.size())},
        {QStringLiteral("src=\"DATA:image/svg+xml;charset=utf-8,%3Csvg%3E\" 和 data:,plain"),
         QStringLiteral("[Shop] src=\"data:image/svg+xml;charset=utf-8,[已省略 9 字符]\" 和 data:,[已省略 5 字符]")},
        // Words that only contain "data:" stay as they are.
        {QStringLiteral("metadata: 3, data: none"), QStringLiteral("[Shop] metadata: 3, data: none")},
    };
    test::LogCapture capture;
    for (const auto& c : cases) {
        logLine(u"Shop", c.line);
        EXPECT_EQ(capture.lines().last(), c.logged);
    }
}

TEST(QtMessages, GoThroughTheLogWithItsCapAndMasking)
{
    test::LogCapture capture;
    const QtMessageHandler previous = installQtMessageHandler();
    // One message tests both rules: the address near the start must be masked and the run of
    // letters must be cut.
    qWarning("%s", qPrintable(QStringLiteral("QML Text: contact demo@example.com ") + QString(50000, QLatin1Char('w'))));
    // A named category is shown in brackets after the level, while plain qWarning messages carry
    // none.
    QMessageLogger(nullptr, 0, nullptr, "qt.network.ssl").warning("handshake failed");
    // A worker thread's message is written on the main thread.
    std::thread([] { qWarning("from a worker data:image/png;base64,AAAABBBB"); }).join();
    // Joining the worker proves that it has sent its message, not that the line has been written
    // here, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return capture.contains(QStringLiteral("from a worker")); }, std::chrono::seconds(5)));
    // Restored before the assertions below, because a failing ASSERT leaves the test at once and
    // would keep the handler installed for later tests.
    qInstallMessageHandler(previous);

    ASSERT_EQ(capture.lines().size(), 3);
    const QString& capped = capture.lines()[0];
    EXPECT_TRUE(capped.startsWith(QStringLiteral("[Qt] 警告: QML Text: contact de***@example.com www")));
    // The 16 characters past the cap leave room for the mark that shows a line was cut.
    EXPECT_LE(capped.size(), 16384 + 16);
    EXPECT_EQ(capture.lines()[1], QStringLiteral("[Qt] 警告 (qt.network.ssl): handshake failed"));
    EXPECT_EQ(capture.lines()[2], QStringLiteral("[Qt] 警告: from a worker data:image/png;base64,[已省略 8 字符]"));
}

TEST(LogFunction, PrintsLinesAndWrapsToWidth)
{
    test::LogCapture capture;
    logLine(u"HomeScreen", QStringLiteral("连接成功 ✅"));
    EXPECT_EQ(capture.lines().last(), QStringLiteral("[HomeScreen] 连接成功 ✅"));
    // "aaa bbb" is exactly 7 wide and fits. The space at the break is dropped, and the line break
    // already in the text is kept.
    EXPECT_EQ(wrapText(QStringLiteral("aaa bbb ccc\ndd"), 7), QStringLiteral("aaa bbb\nccc\ndd"));
}

// LogService is one instance for the process, so it is reset on both sides of a test: before,
// against what an earlier test left, and after, so that no later line goes to this test's folder.
class LogServiceTest : public app::test::AppTest {
protected:
    void SetUp() override { LogService::instance().resetForTests(); }
    void TearDown() override
    {
        LogService::instance().resetForTests();
        setLogFunction(nullptr);
    }
    QString logDir() const { return folders.applicationSupport() + QStringLiteral("/logs"); }
};

// Switched off, init yields no folder and does not create one, but still says so in a single line.
TEST_F(LogServiceTest, SwitchOffWritesNothing)
{
    EXPECT_FALSE(LogService::fileLogSwitch());  // this build's switch
    test::LogCapture capture;
    const auto folder = test::awaitTask(LogService::instance().init(false));
    EXPECT_FALSE(folder.has_value());
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[LogService] 文件日志已禁用（配置关闭）")});
    EXPECT_FALSE(QDir(logDir()).exists());
}

TEST_F(LogServiceTest, SwitchOnWritesHeaderAndMessagesAndKeepsSevenNewest)
{
    QDir().mkpath(logDir());
    // Set before init, because this date decides which file is today's.
    test::ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
    // Eight older days and today's file: nine in all.
    for (int i = 1; i <= 9; ++i) {
        // The names run from 03-01 to 03-08 and then 03-10. There is no file for 03-09.
        const QString name = i == 9 ? QStringLiteral("app_2026-03-10.log") : QStringLiteral("app_2026-03-0%1.log").arg(i);
        QFile f(logDir() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
        f.close();
        f.setFileTime(QDateTime::currentDateTime().addDays(-20 + i), QFileDevice::FileModificationTime);
    }
    // Not named like a log file, so the cleanup must neither delete it nor count it.
    QFile other(logDir() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    test::LogCapture capture;
    const auto folder = test::awaitTask(LogService::instance().init(true));
    ASSERT_TRUE(folder.has_value());
    // Nine log files less the seven kept leaves two to delete, 03-01 and 03-02. Today's file
    // counts among the seven.
    EXPECT_EQ(capture.count(QStringLiteral("[LogService] 已删除旧日志: ")), 2);
    EXPECT_FALSE(QFile::exists(logDir() + QStringLiteral("/app_2026-03-01.log")));
    EXPECT_FALSE(QFile::exists(logDir() + QStringLiteral("/app_2026-03-02.log")));
    EXPECT_TRUE(QFile::exists(logDir() + QStringLiteral("/app_2026-03-03.log")));
    EXPECT_TRUE(QFile::exists(logDir() + QStringLiteral("/notes.txt")));

    appLog(QStringLiteral("[Test] hello"));
    QFile today(logDir() + QStringLiteral("/app_2026-03-10.log"));
    ASSERT_TRUE(today.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(today.readAll());
    // The old content comes first, so a file already there for the day is appended to, not
    // overwritten.
    EXPECT_TRUE(text.startsWith(QStringLiteral("old\n[2026-03-10 12:00:00.000] ══════ LogService 初始化 ══════\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("enableFileLog=true, _enabled=true")));
    EXPECT_TRUE(text.contains(QStringLiteral("📝 日志服务已启动")));
    EXPECT_TRUE(text.contains(QStringLiteral("] [Test] hello\n")));

    // The first line after midnight lands in the next day's file.
    clock.setNow(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59, 999), Qt::LocalTime));
    appLog(QStringLiteral("[Test] before"));
    clock.setNow(QDateTime(QDate(2026, 3, 11), QTime(0, 0), Qt::LocalTime));
    appLog(QStringLiteral("[Test] after"));
    appLog(std::nullopt);  // prints an empty line, writes nothing
    QFile next(logDir() + QStringLiteral("/app_2026-03-11.log"));
    ASSERT_TRUE(next.open(QIODevice::ReadOnly));
    // Comparing the whole content shows that a file begun at midnight gets no header, and that
    // neither the line before midnight nor the empty one ended up in it.
    EXPECT_EQ(QString::fromUtf8(next.readAll()), QStringLiteral("[2026-03-11 00:00:00.000] [Test] after\n"));
}

TEST_F(LogServiceTest, FolderThatCannotBeCreatedLeavesAnErrorFile)
{
    // A plain file where the logs folder should be.
    QFile blocker(logDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::LogCapture capture;
    // A failed init is reported as a missing folder, not as an exception, and leaves the service
    // disabled.
    EXPECT_FALSE(test::awaitTask(LogService::instance().init(true)).has_value());
    EXPECT_FALSE(LogService::instance().enabled());
    EXPECT_TRUE(capture.contains(QStringLiteral("[LogService] 初始化失败: ")));
    // The reason is written next to the logs folder, since the folder itself could not be made.
    QFile errorFile(folders.applicationSupport() + QStringLiteral("/log_init_error.txt"));
    ASSERT_TRUE(errorFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(errorFile.readAll().startsWith("Error: "));
}
