#include "support/customer_service.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "platform/clock.h"
#include "ui/toast_service.h"

namespace app {

namespace {

void clog(const QString& message)
{
    logLine(u"CustomerService", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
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

void CustomerService::setUnreadCount(int count)
{
    _unreadCount = count;
    emit unreadCountChanged(count);
}

QCoro::Task<> CustomerService::initializeGlobalClient(User user)
{
    if (!supportsGlobalNotification())
        co_return;
    const CustomerServiceConfig config = section();
    clog(QStringLiteral("🔍 initializeGlobalClient 检查:"));
    clog(QStringLiteral("  - useCrisp: ") + flag(useCrisp(config)));
    clog(QStringLiteral("  - useChatwoot: ") + flag(useChatwoot(config)));
    clog(QStringLiteral("  - crisp.websiteId: ") + orNull(config.crisp.websiteId));
    clog(QStringLiteral("  - chatwoot.inboxIdentifier: ") + orNull(config.chatwoot.inboxIdentifier));
    clog(QStringLiteral("  - supportsGlobalNotification: ") + flag(true));
    clog(QStringLiteral("  - currentType: ") + toString(currentType()));
    if (_isInitializing) {
        clog(QStringLiteral("⏳ 正在初始化中，跳过"));
        co_return;
    }
    if (_hasGlobalClient) {
        clog(QStringLiteral("✅ 全局客户端已存在，跳过"));
        co_return;
    }
    _isInitializing = true;
    _currentUser = std::move(user);
    // The Chatwoot client that would count the messages comes with the customer-support screens.
    clog(QStringLiteral("❌ 初始化全局客户端失败: Chatwoot 客户端不可用"));
    _isInitializing = false;
}

void CustomerService::disconnectGlobalClient()
{
    clog(QStringLiteral("🔌 全局客户端已断开"));
    _hasGlobalClient = false;
    setUnreadCount(0);
}

QCoro::Task<> CustomerService::markAsRead()
{
    setUnreadCount(0);
    const QString timestamp = QString::number(Clock::instance().now().toSecsSinceEpoch());
    try {
        co_await secureWrite(QStringLiteral("chatwoot_last_read_timestamp"), timestamp);
    } catch (const std::exception& error) {
        clog(QStringLiteral("保存已读时间戳失败: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    clog(QStringLiteral("✅ 已标记消息为已读，时间戳: ") + timestamp);
}

QCoro::Task<> CustomerService::open()
{
    if (!isConfigured()) {
        clog(QStringLiteral("没有配置客服系统"));
        co_return;
    }
    markAsRead();  // not awaited: the read mark is kept on its own
    const CustomerServiceType type = currentType();
    if (type == CustomerServiceType::none) {
        clog(QStringLiteral("没有可用的客服系统"));
        co_return;
    }
    // The chat pages of the channels come with the customer-support screens.
    clog(QStringLiteral("客服页面暂不可用: ") + toString(type));
    ToastService::instance().show(QStringLiteral("客服功能暂不可用"));
}

}  // namespace app
