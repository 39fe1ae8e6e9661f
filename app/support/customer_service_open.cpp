// Opening the configured customer-service channel.

#include "support/customer_service.h"

#include "log/log.h"
#include "ui/toast_service.h"

namespace app {

QCoro::Task<> CustomerService::open()
{
    if (!isConfigured()) {
        logLine(u"CustomerService", QStringLiteral("没有配置客服系统"));
        co_return;
    }
    markAsRead();  // not awaited: the read mark is kept on its own
    const CustomerServiceType type = currentType();
    if (type == CustomerServiceType::none) {
        logLine(u"CustomerService", QStringLiteral("没有可用的客服系统"));
        co_return;
    }
    // The chat pages of the channels are not part of this build yet.
    logLine(u"CustomerService", QStringLiteral("客服页面暂不可用: ") + toString(type));
    ToastService::instance().show(QStringLiteral("客服功能暂不可用"));
}

}  // namespace app
