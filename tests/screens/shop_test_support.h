#pragma once

#include "common/manual_clock.h"
#include "panel/api_registry.h"
#include "panel/plan_api.h"
#include "platform/url_launcher.h"
#include "screens/shop/payment_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/refresh_event_bus.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace app::test {

// Builds the payment page whenever one is pushed, as the view would, and keeps it until the next.
class PaymentPages : public QObject {
public:
    PaymentPages()
    {
        connect(&NavigationService::instance(), &NavigationService::pushRequested, this,
                [this](const QUrl&, const QVariantMap& properties, int) {
                    if (!properties.contains(QStringLiteral("order")))
                        return;
                    page = std::make_unique<PaymentScreen>();
                    page->start(properties.value(QStringLiteral("order")));
                    ++pushed;
                });
    }
    std::unique_ptr<PaymentScreen> page;
    int pushed = 0;
};

// The shop and the payment page against the V2Board-style fake panel, signed in as the demo user,
// with the browser and the clock of the poll in the test's hand.
class ShopTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DialogService::instance().reset();
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url;
            return true;
        });
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        purchased = RefreshEventBus::instance().listen([this](const RefreshEvent&) { ++purchasedEvents; });
    }
    void TearDown() override
    {
        purchased.cancel();
        UrlLauncher::setHandler(nullptr);
        DialogService::instance().reset();
        NavigationService::instance().reset();
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }

    Order createOrder(qint64 planId, const QString& period)
    {
        const ApiResult<Order> result = awaitTask(ApiRegistry::instance().planApi().createOrder(planId, period));
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        return result.data.value_or(Order());
    }
    static DialogRequest topDialog() { return DialogService::instance().request(DialogService::instance().topId()); }

    QList<QUrl> opened;
    int purchasedEvents = 0;
    RefreshEventBus::Subscription purchased;
};

}  // namespace app::test
