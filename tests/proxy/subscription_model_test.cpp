// The node and subscription records and their JSON form.
#include "common/manual_clock.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription.h"

#include <gtest/gtest.h>

#include <chrono>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

ProxyNode sampleNode()
{
    // Json is nlohmann::ordered_json, which keeps insertion order, so reordering these assignments
    // changes the dump checked below. The values cover a string, a number and a boolean, so a
    // conversion that turned them all into strings would be caught.
    Json params = Json::object();
    params["security"] = "reality";
    params["alterId"] = 0;
    params["skip-cert-verify"] = true;
    return ProxyNode(QStringLiteral("0"), QStringLiteral("香港 01"), QStringLiteral("vless"),
                     QStringLiteral("hk.example"), 443, QStringLiteral("uuid-1"), QString(), params);
}

TEST(ProxyNodeModel, JsonKeepsFieldOrderAndValueKinds)
{
    // The unset cipher must appear as an empty string, neither null nor left out.
    EXPECT_EQ(sampleNode().toJson().dump(),
              R"({"id":"0","name":"香港 01","type":"vless","server":"hk.example","port":443,"uuid":"uuid-1",)"
              R"("cipher":"","additionalParams":{"security":"reality","alterId":0,"skip-cert-verify":true}})");
    // A default node is empty but well-formed.
    EXPECT_EQ(ProxyNode().toJson()["additionalParams"], Json::object());
    EXPECT_EQ(ProxyNode().toJson()["port"], 0);
}

TEST(SubscriptionModel, TheTwoForms)
{
    // The clock is never passed to the factories, yet the expected dates below are computed from
    // it, so it has to exist before either one is called.
    ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(8, 5, 9, 123), Qt::LocalTime));

    const Subscription real = Subscription::real({sampleNode()});
    EXPECT_EQ(real.id(), "sub_real");
    EXPECT_EQ(real.name(), "我的订阅");
    EXPECT_EQ(real.nodes().size(), 1);
    // 30 days is 2,592,000 seconds, counted from the moment of making with the milliseconds kept.
    EXPECT_EQ(real.expireDate(), clock.now().addSecs(30LL * 24 * 3600));
    EXPECT_EQ(real.trafficUsed(), 0);
    EXPECT_EQ(real.trafficLimit(), 100000000000LL);
    EXPECT_TRUE(real.isActive());

    const Subscription empty = Subscription::empty();
    EXPECT_EQ(empty.id(), "sub_empty");
    EXPECT_EQ(empty.name(), "暂无订阅");
    EXPECT_TRUE(empty.nodes().isEmpty());
    EXPECT_EQ(empty.expireDate(), clock.now());
    EXPECT_EQ(empty.trafficLimit(), 0);
    EXPECT_FALSE(empty.isActive());

    // A real subscription without nodes is never made.
    EXPECT_EQ(Subscription::real({}).id(), "sub_empty");
    EXPECT_EQ(Subscription().id(), "sub_empty");
}

TEST(SubscriptionModel, ExpiryFollowsTheMomentOfMaking)
{
    ManualClock clock;
    const Subscription first = Subscription::real({sampleNode()});
    // Each subscription stores its expiry when made. If the date were worked out on reading, both
    // would give the same value and the difference would be 0 instead of 60.
    clock.advance(std::chrono::minutes(1));
    const Subscription second = Subscription::real({sampleNode()});
    EXPECT_EQ(first.expireDate().secsTo(second.expireDate()), 60);
}

TEST(SubscriptionModel, JsonForm)
{
    // Passing the moment explicitly makes the result independent of any clock. The JSON shows
    // local time with three millisecond digits and no zone offset.
    const QDateTime made(QDate(2025, 3, 1), QTime(8, 5, 9, 123), Qt::LocalTime);
    const Json json = Subscription::empty(made).toJson();
    EXPECT_EQ(json.dump(),
              R"({"id":"sub_empty","name":"暂无订阅","nodes":[],"expireDate":"2025-03-01T08:05:09.123",)"
              R"("trafficUsed":0,"trafficLimit":0,"isActive":false})");
    const Json real = Subscription::real({sampleNode(), sampleNode()}, QDateTime(QDate(2025, 6, 1), QTime(8, 0), Qt::LocalTime))
                          .toJson();
    // Both nodes have id "0", and the list keeps the duplicate.
    EXPECT_EQ(real["nodes"].size(), 2u);
    EXPECT_EQ(real["nodes"][1]["name"], "香港 01");
    // June has 30 days, so 1 June 08:00 lands on 1 July 08:00, and zero milliseconds are still
    // written out.
    EXPECT_EQ(real["expireDate"], "2025-07-01T08:00:00.000");
    EXPECT_EQ(real["trafficLimit"], 100000000000LL);
}

}  // namespace
}  // namespace app::test
