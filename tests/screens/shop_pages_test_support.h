#pragma once

#include "common/test_support.h"
#include "config/config_test_util.h"
#include "config/app_config_service.h"
#include "panel/panel_test_support.h"
#include "screens/shop/payment_request.h"
#include "screens/shop/payment_screen.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"

#include <QList>
#include <QMetaObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace app::test {

// The pages of the shop as their openers reach them: the main frame at the bottom of the stack, the
// page pushed on it (its result kept), and a stand-in for the payment page that records the orders it
// is given and answers as the test says.
class ShopPages {
public:
    ShopPages()
    {
        NavigationService& navigation = NavigationService::instance();
        navigation.reset();
        navigation.resetTo(QStringLiteral("/main"));
        connection = QObject::connect(&navigation, &NavigationService::pushRequested,
                                      [this](const QUrl& url, const QVariantMap& properties, int) {
                                          pushed << url.toString();
                                          if (url.toString() == QLatin1String("/payment"))
                                              paymentOrders << orderPageProperty(
                                                  properties.value(QStringLiteral("order")).value<Order>());
                                      });
    }
    ~ShopPages()
    {
        QObject::disconnect(connection);
        DialogService::instance().reset();
        NavigationService::instance().reset();
    }
    ShopPages(const ShopPages&) = delete;
    ShopPages& operator=(const ShopPages&) = delete;

    // Pushes a page as its opener does; its result lands in `result` when it closes.
    void open(const QString& name)
    {
        result = std::make_shared<std::optional<QVariant>>();
        keep(NavigationService::instance().push(PageRoute{name, {}, PageRoute::Standard}), result);
    }

    // Waits until the payment page is on top; answers it with `answer` (true: paid).
    bool answerPayment(const QVariant& answer)
    {
        if (!waitUntil([] { return NavigationService::instance().currentPage() == QLatin1String("/payment"); }))
            return false;
        NavigationService::instance().pop(answer);
        return true;
    }

    static QStringList stack() { return NavigationService::instance().pages(); }

    std::shared_ptr<std::optional<QVariant>> result;
    QList<QVariantMap> paymentOrders;
    QStringList pushed;

private:
    static QCoro::Task<> keep(QCoro::Task<QVariant> page, std::shared_ptr<std::optional<QVariant>> into)
    {
        into->emplace(co_await std::move(page));
    }

    QMetaObject::Connection connection;
};

// The configuration in force with one change made by `edit`.
template <typename Edit>
void editConfig(Edit edit)
{
    AppConfig config = AppConfigService::instance().config();
    edit(config);
    useConfig(config);
}

}  // namespace app::test
