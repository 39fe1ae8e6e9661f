// The proxy settings: the port and its range, the stored flags.

#include "common/test_support.h"
#include "config/secure_storage.h"
#include "proxy/proxy_service.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace app;
using namespace app::test;

namespace {

// Checks the port and the two flags that ProxyService keeps as static members against the strings
// in the secure store. The setters write both places and the loaders fill the statics from the
// store, so the tests go through awaitTask and then read either side. Statics outlive a test, so
// the fixture resets them before and after each one.
class ProxySettingsTest : public AppTest {
protected:
    void SetUp() override { ProxyService::resetSettings(); }
    void TearDown() override { ProxyService::resetSettings(); }
};

TEST_F(ProxySettingsTest, StoredPortIsLoadedOnceAndFallsBackWhenUnusable)
{
    // 80 and 65535 lie outside 1024-65534, 19090 and 19089 are refused although they lie inside
    // it, and text that is no number falls back too.
    const struct {
        std::optional<QString> stored;
        int expected;
    } cases[] = {{std::nullopt, 6789}, {QStringLiteral("abc"), 6789}, {QStringLiteral("80"), 6789},
                 {QStringLiteral("19090"), 6789}, {QStringLiteral("19089"), 6789}, {QStringLiteral("65535"), 6789},
                 {QStringLiteral("7890"), 7890}, {QStringLiteral("65534"), 65534}};
    for (const auto& c : cases) {
        // Only the first load after a reset reads the store; without this line the later rows
        // would keep the port of the first.
        ProxyService::resetSettings();
        if (c.stored)
            awaitTask(secureWrite(QStringLiteral("proxy_port"), *c.stored));
        else
            awaitTask(secureDelete(QStringLiteral("proxy_port")));
        awaitTask(ProxyService::loadProxyPort());
        EXPECT_EQ(ProxyService::mixedPort, c.expected) << c.stored.value_or("<none>").toStdString();
    }
    // a second load in the same process keeps a changed port
    awaitTask(ProxyService::setProxyPort(8000));
    awaitTask(secureWrite(QStringLiteral("proxy_port"), QStringLiteral("9000")));
    awaitTask(ProxyService::loadProxyPort());
    EXPECT_EQ(ProxyService::mixedPort, 8000);
}

TEST_F(ProxySettingsTest, SetPortChecksTheRangeAndMarksAChange)
{
    // The values next to both ends of the range, and the two refused ports within it. A refused
    // call must leave the port as it was.
    for (int bad : {1023, 65535, 65536, 19090, 19089}) {
        EXPECT_THROW(awaitTask(ProxyService::setProxyPort(bad)), std::invalid_argument) << bad;
        EXPECT_EQ(ProxyService::mixedPort, 6789);
    }
    try {
        awaitTask(ProxyService::setProxyPort(80));
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "端口必须在 1024-65534 之间");
    }
    EXPECT_FALSE(ProxyService::portChanged);
    // 6789 is already the port: it is still stored as text, but counts as no change.
    awaitTask(ProxyService::setProxyPort(6789));
    EXPECT_FALSE(ProxyService::portChanged);  // the same port again
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("proxy_port"))), QStringLiteral("6789"));
    awaitTask(ProxyService::setProxyPort(1024));
    EXPECT_TRUE(ProxyService::portChanged);
    EXPECT_EQ(ProxyService::mixedPort, 1024);
    awaitTask(ProxyService::setProxyPort(65534));
    EXPECT_EQ(ProxyService::mixedPort, 65534);
}

TEST_F(ProxySettingsTest, FlagsAreStoredAndLoaded)
{
    awaitTask(ProxyService::loadProxySettings());
    EXPECT_FALSE(ProxyService::updateSubscriptionViaProxy);
    EXPECT_TRUE(ProxyService::rememberLastNode);

    awaitTask(ProxyService::setUpdateSubscriptionViaProxy(true));
    awaitTask(ProxyService::setRememberLastNode(false));
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("proxy_update_subscription"))), QStringLiteral("true"));
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("remember_last_node"))), QStringLiteral("false"));
    // Both flags were stored as the opposite of their defaults, so after this reset the expected
    // values can only come from the store.
    ProxyService::resetSettings();
    awaitTask(ProxyService::loadProxySettings());
    EXPECT_TRUE(ProxyService::updateSubscriptionViaProxy);
    EXPECT_FALSE(ProxyService::rememberLastNode);
}

}  // namespace
