// The background unread counter of CustomerService.

#include "support/customer_service.h"

#include "config/app_config_service.h"
#include "log/log.h"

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

}  // namespace

QCoro::Task<> CustomerService::initializeGlobalClient(User user)
{
    if (!supportsGlobalNotification())
        co_return;
    const CustomerServiceConfig config = AppConfigService::instance().config().customerService;
    const CustomerServiceType type = currentType();
    clog(QStringLiteral("🔍 initializeGlobalClient 检查:"));
    clog(QStringLiteral("  - useCrisp: ") + flag(type == CustomerServiceType::crisp));
    clog(QStringLiteral("  - useChatwoot: ") + flag(type == CustomerServiceType::chatwoot));
    clog(QStringLiteral("  - crisp.websiteId: ") + orNull(config.crisp.websiteId));
    clog(QStringLiteral("  - chatwoot.inboxIdentifier: ") + orNull(config.chatwoot.inboxIdentifier));
    clog(QStringLiteral("  - supportsGlobalNotification: ") + flag(true));
    clog(QStringLiteral("  - currentType: ") + toString(type));
    if (_isInitializing) {
        clog(QStringLiteral("⏳ 正在初始化中，跳过"));
        co_return;
    }
    if (_globalClient) {
        clog(QStringLiteral("✅ 全局客户端已存在，跳过"));
        co_return;
    }
    _isInitializing = true;
    _currentUser = std::move(user);
    // The Chatwoot client that counts the messages is not part of this build yet.
    clog(QStringLiteral("❌ 初始化全局客户端失败: Chatwoot 客户端不可用"));
    _isInitializing = false;
}

void CustomerService::disconnectGlobalClient()
{
    clog(QStringLiteral("🔌 全局客户端已断开"));
    setUnreadCount(0);
}

void CustomerService::onHistoryLoaded(QList<ChatwootMessage> messages, qint64 readMark)
{
    Q_UNUSED(messages);
    Q_UNUSED(readMark);
}

void CustomerService::onMessageReceived(ChatwootMessage message)
{
    if (!_isChatOpen)
        setUnreadCount(_unreadCount + 1);
    publishNewMessage(message);
}

}  // namespace app
