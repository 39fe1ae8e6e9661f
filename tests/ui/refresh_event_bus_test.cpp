// The application-wide refresh events.

#include "common/test_support.h"
#include "ui/refresh_event_bus.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

// Checks how the shared refresh bus delivers: fire() returns before any listener has run, and the
// listeners are called in subscription order once the event loop turns. Each test therefore spins
// the loop before it looks at the result, and the moment of subscribing, cancelling or destroying
// a context relative to that turn decides who is called.
TEST(RefreshEventBus, DeliversLaterToEveryListenerInSubscriptionOrder)
{
    QStringList seen;
    auto first = RefreshEventBus::instance().listen([&](const RefreshEvent& e) { seen << "first:" + enumText(e.type); });
    auto second = RefreshEventBus::instance().listen([&](const RefreshEvent&) { seen << QStringLiteral("second"); });
    RefreshEventBus::instance().fire({SubscriptionEventType::purchased});
    EXPECT_TRUE(seen.isEmpty());  // not within the firing task
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 2s));
    EXPECT_EQ(seen, QStringList({"first:SubscriptionEventType.purchased", "second"}));
}

TEST(RefreshEventBus, KeepsNoHistoryAndStopsAtCancel)
{
    int count = 0;
    RefreshEventBus::instance().fire({});
    // Lets the first event pass before anyone subscribes; without this turn the late listener
    // would still receive it.
    test::spinFor(20ms);
    auto late = RefreshEventBus::instance().listen([&](const RefreshEvent&) { ++count; });
    test::spinFor(20ms);
    EXPECT_EQ(count, 0);  // fired while nobody listened: lost

    // Subscribed after fire() but before delivery: receives it.
    RefreshEventBus::instance().fire({});
    auto between = RefreshEventBus::instance().listen([&](const RefreshEvent&) { count += 10; });
    test::spinFor(20ms);
    // The weights tell the listeners apart: 1 from the late one plus 10 from the one between.
    EXPECT_EQ(count, 11);

    late.cancel();
    between.cancel();
    RefreshEventBus::instance().fire({});
    test::spinFor(20ms);
    EXPECT_EQ(count, 11);
}

TEST(RefreshEventBus, AnEventFiredByAListenerComesAfterTheCurrentOne)
{
    QStringList seen;
    // Limits the refiring to one round; otherwise every event would cause another without end.
    bool refired = false;
    auto a = RefreshEventBus::instance().listen([&](const RefreshEvent&) {
        seen << QStringLiteral("a");
        if (!refired) {
            refired = true;
            RefreshEventBus::instance().fire({});
        }
    });
    auto b = RefreshEventBus::instance().listen([&](const RefreshEvent&) { seen << QStringLiteral("b"); });
    RefreshEventBus::instance().fire({});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 4; }, 2s));
    // Delivery nested inside the first listener would give a, a, b, b instead.
    EXPECT_EQ(seen, QStringList({"a", "b", "a", "b"}));
}

TEST(RefreshEventBus, AListenerWithAContextEndsWithIt)
{
    int count = 0;
    auto context = std::make_unique<QObject>();
    auto subscription = RefreshEventBus::instance().listen([&](const RefreshEvent&) { ++count; }, context.get());
    RefreshEventBus::instance().fire({});
    context.reset();  // the page went away before delivery
    // A call that must not happen offers no condition to wait for, so the loop runs for a fixed
    // time.
    test::spinFor(20ms);
    EXPECT_EQ(count, 0);
}
