// The system proxy through the stand-in files: the user's own proxy is kept at connect and comes back
// at disconnect (also after a crash, by the next start), a proxy that the user set meanwhile stays,
// and only a proxy that points at this program's ports is switched off.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

class SystemProxyTest : public AppTest {
protected:
    void SetUp() override
    {
        ProxyService::resetSettings();
        SystemProxyService::resetForTests();
    }

    SystemProxySetting current() { return awaitTask(SystemProxyValues::instance().read()); }

    // The stand-in's file as it is on disk: which values exist and what they hold.
    static QJsonObject file(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    static QJsonObject values() { return file(SystemProxyValues::standInPath()); }
    static void writeValues(const QJsonObject& object)
    {
        QDir().mkpath(QFileInfo(SystemProxyValues::standInPath()).absolutePath());
        QFile f(SystemProxyValues::standInPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(object).toJson());
    }
    static bool keepsUserValues() { return QFile::exists(SystemProxyValues::savedStandInPath()); }

    LogCapture log;
};

TEST_F(SystemProxyTest, TheUsersOwnProxyIsBackAfterDisconnect)
{
    struct Case {
        const char* name;
        QJsonObject before;
    };
    const Case cases[] = {
        {"no proxy values at all", {}},
        {"a proxy of the user, switched on", {{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}}},
        {"a proxy of the user, switched off", {{"ProxyEnable", 0}, {"ProxyServer", "proxy.corp:8080"}}},
        {"switched off, no address", {{"ProxyEnable", 0}}},
        {"a per-protocol list", {{"ProxyEnable", 1}, {"ProxyServer", "http=10.0.0.2:80;https=10.0.0.2:443"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SystemProxyValues::standInPath());
        if (!c.before.isEmpty())
            writeValues(c.before);
        ProxyService::mixedPort = 7890;

        ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
        EXPECT_EQ(values(), QJsonObject({{"ProxyEnable", 1}, {"ProxyServer", "127.0.0.1:7890"}}));
        EXPECT_TRUE(keepsUserValues());

        ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
        EXPECT_EQ(values(), c.before);
        EXPECT_FALSE(keepsUserValues());
        // A second switch-off (the window's clean-up after the disconnect) changes nothing.
        ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
        EXPECT_EQ(values(), c.before);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] Windows 代理已启用")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] Windows 代理已禁用")));
}

TEST_F(SystemProxyTest, TheNextStartGivesTheUsersProxyBackAfterACrash)
{
    const QJsonObject user{{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}};
    writeValues(user);
    ProxyService::mixedPort = 7890;
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));

    // The process dies; the next one starts with another mixed port and cleans up at start.
    SystemProxyService::resetForTests();
    ProxyService::mixedPort = 7000;
    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_EQ(values(), user);
    EXPECT_FALSE(keepsUserValues());
}

TEST_F(SystemProxyTest, AnotherThreadSwitchesItOffWhenTheProcessMustEndAtOnce)
{
    // The GUI thread does not answer a signal: the watcher's thread gives the user's values back with
    // what the last switch prepared, and leaves a proxy that the user set since.
    const QJsonObject user{{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}};
    const QJsonObject setSince{{"ProxyEnable", 1}, {"ProxyServer", "10.9.9.9:8080"}};
    struct Case {
        const char* name;
        std::optional<QJsonObject> whileConnected;  // what the user wrote while connected
        QJsonObject after;
    };
    const Case cases[] = {
        {"still ours", std::nullopt, user},
        {"the user's proxy set since", setSince, setSince},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeValues(user);
        ProxyService::mixedPort = 7890;
        ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
        if (c.whileConnected)
            writeValues(*c.whileConnected);
        // The port setting changes without a reconnect: the ports of the last switch still count.
        ProxyService::mixedPort = 7000;

        bool done = false;
        std::thread([&done] { done = SystemProxyValues::switchOffNow(); }).join();
        EXPECT_TRUE(done);
        EXPECT_EQ(values(), c.after);
        EXPECT_FALSE(keepsUserValues());
    }
}

TEST_F(SystemProxyTest, AReconnectOnAnotherPortStillGivesBackTheFirstValues)
{
    const QJsonObject user{{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}};
    writeValues(user);
    ProxyService::mixedPort = 7890;
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ProxyService::mixedPort = 7000;
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    EXPECT_EQ(current().server, QStringLiteral("127.0.0.1:7000"));

    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_EQ(values(), user);
}

TEST_F(SystemProxyTest, AProxyTheUserSetWhileConnectedStays)
{
    writeValues({{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}});
    ProxyService::mixedPort = 7890;
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    awaitTask(SystemProxyValues::instance().writeServer(QStringLiteral("10.9.9.9:8080")));

    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_EQ(values(), QJsonObject({{"ProxyEnable", 1}, {"ProxyServer", "10.9.9.9:8080"}}));
    EXPECT_FALSE(keepsUserValues());  // the older values are not brought back later either

    // The next connect keeps the user's newer choice.
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ASSERT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_EQ(values(), QJsonObject({{"ProxyEnable", 1}, {"ProxyServer", "10.9.9.9:8080"}}));
}

TEST_F(SystemProxyTest, WithoutKeptValuesOnlyOurOwnPortsAreSwitchedOff)
{
    // A proxy left by an earlier run that kept nothing: switched off, the address stays.
    awaitTask(SystemProxyValues::instance().writeEnabled(true));
    awaitTask(SystemProxyValues::instance().writeServer(QStringLiteral("10.0.0.2:3128")));
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_TRUE(current().enabled);
    EXPECT_EQ(current().server, QStringLiteral("10.0.0.2:3128"));

    // the pre-proxy port counts as ours, and so does a port this process set before a port change
    awaitTask(SystemProxyValues::instance().writeServer(QStringLiteral("127.0.0.1:6790")));
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_FALSE(current().enabled);
    EXPECT_EQ(current().server, QStringLiteral("127.0.0.1:6790"));
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ProxyService::mixedPort = 7000;
    EXPECT_TRUE(awaitTask(SystemProxyService::disable()));
    EXPECT_FALSE(current().enabled);
}

TEST_F(SystemProxyTest, NothingIsWrittenWhenTheUsersValuesCannotBeKept)
{
    const QJsonObject user{{"ProxyEnable", 1}, {"ProxyServer", "10.0.0.2:3128"}};
    writeValues(user);
    // The kept values' file cannot be written where a folder stands.
    ASSERT_TRUE(QDir().mkpath(SystemProxyValues::savedStandInPath()));
    EXPECT_FALSE(awaitTask(SystemProxyService::enable()));
    EXPECT_EQ(values(), user);
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] 启用系统代理失败: ")));
    ASSERT_TRUE(QDir(SystemProxyValues::savedStandInPath()).removeRecursively());

    // Values that cannot be read: both operations report it.
    QFile::remove(SystemProxyValues::standInPath());
    ASSERT_TRUE(QDir().mkpath(SystemProxyValues::standInPath()));
    EXPECT_FALSE(awaitTask(SystemProxyService::enable()));
    EXPECT_FALSE(awaitTask(SystemProxyService::disable()));
    EXPECT_TRUE(log.contains(QStringLiteral("[SystemProxyService] 禁用系统代理失败: ")));
}

}  // namespace
