// ProxyService as callers see it, over its parts: what the connection and the choices change reaches
// the service's own listeners in order, the choices survive in the secure store, and a reset puts
// every part back. No core runs here: the connection stays stopped.

#include "common/test_support.h"
#include "config/secure_storage.h"
#include "proxy/proxy_service.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace app::test {
namespace {

class ProxyServicePartsTest : public AppTest {
protected:
    void SetUp() override { proxy().reset(); }
    void TearDown() override { proxy().reset(); }

    static ProxyService& proxy() { return ProxyService::instance(); }

    // Every signal of the service, as "changed" and "status <state>", while the test runs.
    void listen()
    {
        QObject::connect(&proxy(), &ProxyService::changed, &guard, [this] { heard << QStringLiteral("changed"); });
        QObject::connect(&proxy(), &ProxyService::statusChanged, &guard,
                         [this](ProxyStatus status) { heard << QStringLiteral("status ") + proxyStateText(status.state); });
    }

    QObject guard;  // the listeners go with the test
    QStringList heard;
};

TEST_F(ProxyServicePartsTest, WhatThePartsChangeReachesTheServicesListenersAndTheChoicesAreKept)
{
    listen();
    awaitTask(proxy().setSelectedNode(QStringLiteral("香港 01")));
    awaitTask(proxy().setSelectedMode(QStringLiteral("全局")));
    awaitTask(proxy().setTunEnabled(true));
    proxy().setStatus({ProxyState::starting});
    EXPECT_EQ(heard, QStringList({QStringLiteral("changed"), QStringLiteral("changed"), QStringLiteral("changed"),
                                  QStringLiteral("changed"), QStringLiteral("changed"),
                                  QStringLiteral("status ProxyState.starting")}));
    EXPECT_EQ(proxy().selectedNode(), QStringLiteral("香港 01"));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(proxy().tunEnabled());

    // stored, and read back by the next start
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("selected_node"))), std::optional<QString>(QStringLiteral("香港 01")));
    proxy().reset();
    EXPECT_EQ(proxy().selectedNode(), QStringLiteral("自动选择"));
    heard.clear();
    awaitTask(proxy().restoreState());
    EXPECT_EQ(heard, QStringList({QStringLiteral("changed")}));
    EXPECT_EQ(proxy().selectedNode(), QStringLiteral("香港 01"));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_TRUE(proxy().tunEnabled());
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
}

TEST_F(ProxyServicePartsTest, AResetPutsEveryPartBack)
{
    awaitTask(proxy().setSelectedNode(QStringLiteral("日本 02")));
    awaitTask(proxy().setTunEnabled(true));
    ProxyService::Timings timings;
    timings.coreSettle = std::chrono::milliseconds(1);
    timings.heartbeat = std::chrono::hours(1);
    proxy().setTimings(timings);
    proxy().setCoreReady(true);
    proxy().setStatus({ProxyState::running});
    proxy().startHeartbeat();
    proxy().startSubscriptionCheckTimer();  // no one is signed in: its first check only skips
    ASSERT_TRUE(proxy().isHeartbeatActive());
    ASSERT_TRUE(proxy().isSubscriptionCheckActive());

    listen();
    proxy().reset();
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_EQ(proxy().selectedNode(), QStringLiteral("自动选择"));
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("智能"));
    EXPECT_FALSE(proxy().tunEnabled());
    EXPECT_FALSE(proxy().isCoreReady());
    EXPECT_TRUE(proxy().loadedFingerprint().isEmpty());
    EXPECT_FALSE(proxy().subscription().has_value());
    EXPECT_FALSE(proxy().isHeartbeatActive());
    EXPECT_FALSE(proxy().isSubscriptionCheckActive());
    EXPECT_EQ(proxy().timings().coreSettle, ProxyService::Timings{}.coreSettle);
    EXPECT_EQ(proxy().timings().heartbeat, ProxyService::Timings{}.heartbeat);
}

}  // namespace
}  // namespace app::test
