// The host's single instance and session end on Linux, through real pendrix processes: a second
// start wakes the running client and ends with 0; SIGTERM, SIGINT and SIGHUP switch off a system
// proxy that still points at the client (giving back the user's own values that were kept at
// connect), and leave one that the user set; the next start after a crash gives them back too.

#include "common/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// A client process with its own home; its standard output is collected as it comes.
class Client {
public:
    explicit Client(const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool start()
    {
        process.start(app::test::binDir() + QStringLiteral("/pendrix"), {});
        return process.waitForStarted(5000);
    }

    // Waits until the output holds `text`, or the process ended, or 60 s passed.
    bool waitForOutput(const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output().contains(text)) {
            if (process.state() == QProcess::NotRunning || timer.elapsed() > 60000)
                return false;
            process.waitForReadyRead(200);
        }
        return true;
    }

    bool waitUntilReady() { return waitForOutput(QStringLiteral("[WindowService] Registered system shutdown/exit listener")); }

    QString output()
    {
        collected += process.readAllStandardOutput();
        errors += process.readAllStandardError();
        return QString::fromUtf8(collected);
    }
    QString errorOutput()
    {
        output();
        return QString::fromUtf8(errors);
    }

    QProcess process;

private:
    QByteArray collected;
    QByteArray errors;
};

QString proxyFile(const QString& home)
{
    return home + QStringLiteral("/.local/share/Larkvale/pendrix/system_proxy.json");
}

QString savedFile(const QString& home)
{
    return home + QStringLiteral("/.local/share/Larkvale/pendrix/system_proxy_saved.json");
}

void writeJson(const QString& path, const QJsonObject& object)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

void writeProxy(const QString& home, int enable, const QString& server)
{
    writeJson(proxyFile(home), {{QStringLiteral("ProxyEnable"), enable}, {QStringLiteral("ProxyServer"), server}});
}

// What a client that switched the system proxy on to 127.0.0.1:<port> leaves behind: its values,
// and the user's own values kept beside them.
void writeConnected(const QString& home, int port, const QJsonObject& user)
{
    const QString ours = QStringLiteral("127.0.0.1:%1").arg(port);
    writeProxy(home, 1, ours);
    QJsonObject saved = user;
    saved.insert(QStringLiteral("Ours"), ours);
    writeJson(savedFile(home), saved);
}

QJsonObject readProxy(const QString& home)
{
    QFile file(proxyFile(home));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST(HostSingleInstance, ASecondStartWakesTheRunningClientAndEndsWithZero)
{
    QTemporaryDir home;
    Client first(home.path());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilReady()) << first.output().toStdString() << first.errorOutput().toStdString();

    Client second(home.path());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    // The second start never loaded the module.
    EXPECT_FALSE(second.output().contains(QStringLiteral("[WindowService]"))) << second.output().toStdString();

    EXPECT_TRUE(first.waitForOutput(QStringLiteral("[WindowService] Window woken up by external process")))
        << first.output().toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);

    // A client of another user data folder is a client of its own.
    QTemporaryDir otherHome;
    Client other(otherHome.path());
    ASSERT_TRUE(other.start());
    EXPECT_TRUE(other.waitUntilReady()) << other.errorOutput().toStdString();
}

// A client that died leaves its lock and socket behind: the next start takes them over.
TEST(HostSingleInstance, ALockLeftByAClientThatDiedDoesNotStopTheNextStart)
{
    QTemporaryDir home;
    {
        Client crashed(home.path());
        ASSERT_TRUE(crashed.start());
        ASSERT_TRUE(crashed.waitUntilReady());
        ::kill(static_cast<pid_t>(crashed.process.processId()), SIGKILL);
        ASSERT_TRUE(crashed.process.waitForFinished(5000));
    }
    ASSERT_TRUE(QFile::exists(home.path() + QStringLiteral("/.local/share/Larkvale/pendrix/pendrix.lock")));

    Client next(home.path());
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(next.waitUntilReady()) << next.errorOutput().toStdString();

    Client second(home.path());
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.process.waitForFinished(30000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(next.waitForOutput(QStringLiteral("Window woken up by external process")));
}

TEST(HostSessionEnd, EndingTheClientSwitchesOffOnlyItsOwnSystemProxy)
{
    struct Case {
        const char* name;
        int signalNumber;
        const char* server;
        int enabledAfter;
    };
    const Case cases[] = {
        {"SIGTERM, our mixed port", SIGTERM, "127.0.0.1:6789", 0},
        {"SIGINT, our pre-proxy port", SIGINT, "127.0.0.1:6790", 0},
        {"SIGHUP, our mixed port", SIGHUP, "127.0.0.1:6789", 0},
        {"SIGTERM, a proxy the user set", SIGTERM, "10.0.0.2:8080", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        Client client(home.path());
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(client.waitUntilReady()) << client.errorOutput().toStdString();
        // As if the client had switched the system proxy on (or the user had set one).
        writeProxy(home.path(), 1, QString::fromLatin1(c.server));

        ::kill(static_cast<pid_t>(client.process.processId()), c.signalNumber);
        ASSERT_TRUE(client.process.waitForFinished(30000));
        EXPECT_EQ(client.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.process.exitCode(), 0);

        const QJsonObject values = readProxy(home.path());
        EXPECT_EQ(values.value(QStringLiteral("ProxyEnable")).toInt(-1), c.enabledAfter);
        EXPECT_EQ(values.value(QStringLiteral("ProxyServer")).toString(), QString::fromLatin1(c.server));
        EXPECT_TRUE(client.output().contains(QStringLiteral("[ShutdownHandler] Proxy cleanup completed"))) << client.output().toStdString();
    }
}

TEST(HostSessionEnd, TheUsersOwnProxyComesBackAtSessionEndAndAtTheNextStartAfterACrash)
{
    const QJsonObject user{{QStringLiteral("ProxyEnable"), 1}, {QStringLiteral("ProxyServer"), QStringLiteral("10.0.0.2:8080")}};
    {
        SCOPED_TRACE("SIGTERM while connected");
        QTemporaryDir home;
        Client client(home.path());
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(client.waitUntilReady()) << client.errorOutput().toStdString();
        writeConnected(home.path(), 6789, user);
        ::kill(static_cast<pid_t>(client.process.processId()), SIGTERM);
        ASSERT_TRUE(client.process.waitForFinished(30000));
        EXPECT_EQ(readProxy(home.path()), user);
        EXPECT_FALSE(QFile::exists(savedFile(home.path())));
    }
    {
        SCOPED_TRACE("the next start after a crash, on a port the new run does not use");
        QTemporaryDir home;
        writeConnected(home.path(), 7777, user);
        Client client(home.path());
        ASSERT_TRUE(client.start());
        ASSERT_TRUE(client.waitForOutput(QStringLiteral("[Main] 已清理残留系统代理"))) << client.output().toStdString();
        EXPECT_EQ(readProxy(home.path()), user);
        EXPECT_FALSE(QFile::exists(savedFile(home.path())));
    }
}
