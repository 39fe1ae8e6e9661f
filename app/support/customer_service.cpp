#include "support/customer_service.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/clock.h"

namespace app {

namespace {

void clog(const QString& message)
{
    logLine(u"CustomerService", message);
}

CustomerServiceConfig section()
{
    return AppConfigService::instance().config().customerService;
}

bool useCrisp(const CustomerServiceConfig& config)
{
    return config.crisp.websiteId && !config.crisp.websiteId->isEmpty();
}

bool chatwootConfigured(const CustomerServiceConfig& config)
{
    return config.chatwoot.hasInbox() || config.chatwoot.hasWebsiteWidget();
}

bool useChatwoot(const CustomerServiceConfig& config)
{
    return !useCrisp(config) && chatwootConfigured(config);
}

}  // namespace

CustomerService& CustomerService::instance()
{
    static auto* service = new CustomerService();  // never freed
    return *service;
}

CustomerServiceType CustomerService::currentType()
{
    const CustomerServiceConfig config = section();
    if (useCrisp(config))
        return CustomerServiceType::crisp;
    if (useChatwoot(config))
        return CustomerServiceType::chatwoot;
    if (config.hasCustom())
        return CustomerServiceType::custom;
    return CustomerServiceType::none;
}

bool CustomerService::isConfigured()
{
    return AppConfigService::instance().isCustomerServiceConfigured();
}

bool CustomerService::supportsGlobalNotification()
{
    const CustomerServiceConfig config = section();
    return !useCrisp(config) && useChatwoot(config) && config.chatwoot.hasInbox();
}

void CustomerService::setUser(std::optional<User> user)
{
    _handedOverUser = user;
    _currentUser = std::move(user);
}

void CustomerService::clearUser()
{
    _currentUser.reset();
    _handedOverUser.reset();
}

void CustomerService::setUnreadCount(int count)
{
    _unreadCount = count;
    emit unreadCountChanged(count);
}

void CustomerService::publishNewMessage(const ChatwootMessage& message)
{
    emit newMessage(message);
}

QString CustomerService::readMarkKey()
{
    return QStringLiteral("chatwoot_last_read_timestamp");
}

QCoro::Task<qint64> CustomerService::storedReadMark()
{
    const std::optional<QString> stored = co_await secureRead(readMarkKey());
    if (!stored)
        co_return 0;
    bool ok = false;
    const qint64 mark = stored->toLongLong(&ok, 10);
    co_return ok ? mark : 0;
}

QCoro::Task<> CustomerService::markAsRead()
{
    setUnreadCount(0);
    const QString timestamp = QString::number(Clock::instance().now().toSecsSinceEpoch());
    co_await secureWrite(readMarkKey(), timestamp);
    clog(QStringLiteral("✅ 已标记消息为已读，时间戳: ") + timestamp);
}

}  // namespace app
