// The background unread counter of CustomerService: one Chatwoot client for the signed-in user that
// counts the agent messages since the read mark and the live ones.

#include "support/customer_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/clock.h"
#include "support/chatwoot_client.h"
#include "support/chatwoot_message_json.h"
#include "support/chatwoot_store.h"
#include "support/customer_service_user.h"

#include <QPointer>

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

// Moves on at every sign-out, so that a client or a notice that finishes after it is dropped.
quint64& signInEpoch()
{
    static quint64 epoch = 0;
    return epoch;
}

QCoro::Task<> publishLater(ChatwootMessage message, quint64 epoch)
{
    co_await Clock::instance().sleep(std::chrono::seconds(1));
    if (epoch != signInEpoch())
        co_return;
    clog(QStringLiteral("📬 延迟发送未读消息通知"));
    CustomerService::instance().publishNewMessage(message);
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
    _currentUser = user;
    const quint64 epoch = signInEpoch();
    try {
        clog(QStringLiteral("正在创建全局客户端..."));
        const qint64 readMark = co_await storedReadMark();
        clog(QStringLiteral("📖 上次已读时间戳: ") + QString::number(readMark));

        ChatwootContact contact;
        contact.identifier = user.email;
        contact.email = user.email;
        contact.name = customerServiceUserName(user);
        contact.identifierHash = chatwootIdentifierHash(user.email, config.chatwoot.identityValidationKey);

        ChatwootClient::Params params;
        params.baseUrl = *config.chatwoot.baseUrl;
        params.inboxIdentifier = *config.chatwoot.inboxIdentifier;
        params.contact = contact;
        params.persistence = true;
        params.callbacks.onWelcome = [] { clog(QStringLiteral("🎉 全局客户端已连接")); };
        params.callbacks.onMessagesReceived = [](QList<ChatwootMessage> messages) {
            CustomerService::instance().onMessagesReceived(std::move(messages));
        };
        params.callbacks.onMessagesRetrieved = [readMark](QList<ChatwootMessage> messages) {
            CustomerService::instance().onHistoryLoaded(std::move(messages), readMark);
        };
        params.callbacks.onError = [](QString error) { clog(QStringLiteral("❌ 全局客户端错误: ") + error); };

        std::unique_ptr<ChatwootClient> client = co_await ChatwootClient::create(std::move(params));
        if (epoch != signInEpoch()) {
            clog(QStringLiteral("登录状态已变化，放弃全局客户端"));
        } else {
            _globalClient = client.release();
            _globalClient->loadMessages();  // not awaited: the history arrives as a callback
            clog(QStringLiteral("全局客户端已创建"));
        }
    } catch (const std::exception& error) {
        clog(QStringLiteral("❌ 初始化全局客户端失败: ") + QString::fromUtf8(error.what()));
    }
    _isInitializing = false;
}

void CustomerService::disconnectGlobalClient()
{
    clog(QStringLiteral("🔌 全局客户端已断开"));
    ++signInEpoch();
    if (_globalClient) {
        _globalClient->dispose();
        _globalClient->deleteLater();
        _globalClient = nullptr;
    }
    // The conversations of the signed-out user stay on no disk.
    ChatwootStore::clearAll();
    setUnreadCount(0);
}

void CustomerService::onHistoryLoaded(QList<ChatwootMessage> messages, qint64 readMark)
{
    clog(QStringLiteral("📚 获取到 ") + QString::number(messages.size()) + QStringLiteral(" 条历史消息"));
    int unread = 0;
    std::optional<ChatwootMessage> newest;
    qint64 newestSeconds = 0;
    for (const ChatwootMessage& message : messages) {
        const qint64 seconds = chatwootMessageSeconds(message.createdAt);
        if (!message.isFromAgent() || seconds <= readMark)
            continue;
        ++unread;
        if (!newest || seconds > newestSeconds) {
            newest = message;
            newestSeconds = seconds;
        }
    }
    if (unread == 0)
        return;
    clog(QStringLiteral("📬 发现 ") + QString::number(unread) + QStringLiteral(" 条离线未读消息"));
    setUnreadCount(unread);
    publishLater(*newest, signInEpoch());  // not awaited: the notice follows a second later
}

void CustomerService::onMessagesReceived(QList<ChatwootMessage> messages)
{
    if (messages.isEmpty())
        return;
    // The content of a chat message is never logged.
    if (messages.size() == 1)
        clog(QStringLiteral("📬 收到新消息: #") + QString::number(messages.first().id));
    else
        clog(QStringLiteral("📬 收到 %1 条新消息: #%2 至 #%3")
                 .arg(messages.size())
                 .arg(messages.first().id)
                 .arg(messages.last().id));
    if (!_isChatOpen)
        setUnreadCount(_unreadCount + static_cast<int>(messages.size()));
    // Listeners show the newest: a burst is one broadcast.
    publishNewMessage(messages.last());
}

}  // namespace app
