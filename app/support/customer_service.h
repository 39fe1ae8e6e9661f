#pragma once

#include "config/customer_service_config.h"
#include "panel/user.h"
#include "support/chatwoot_message.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace app {

class ChatwootClient;

// The single entry to live customer service: which channel the configuration selects, the user it
// serves, the unread-message count with its read mark, and opening the channel.
//
// Two broadcasts: unreadCountChanged (every new value of the count, also a repeated 0) and
// newMessage (the newest of the incoming agent messages that the background client reports
// together, one broadcast a burst). Listeners that
// need the present count read unreadCount() first.
class CustomerService : public QObject {
    Q_OBJECT
public:
    // Made on first use, never freed.
    static CustomerService& instance();

    // --- The choice, read from the configuration in force ---
    // Crisp, else Chatwoot, else the custom page, else none.
    static CustomerServiceType currentType();
    // Crisp, a Chatwoot inbox or website chat, or a non-blank custom script.
    static bool isConfigured();
    // The background unread counter applies: a Chatwoot API inbox is configured and Crisp is not.
    static bool supportsGlobalNotification();

    // --- The user ---
    // The user of the last setUser or of the background client's start; none after clearUser.
    const std::optional<User>& currentUser() const { return _currentUser; }
    // The user handed over by setUser alone (the profile page's opening): the Crisp visitor.
    const std::optional<User>& handedOverUser() const { return _handedOverUser; }
    // Sets both users.
    void setUser(std::optional<User> user);
    // Forgets both users: the sign-in ended.
    void clearUser();

    // --- State ---
    // The native chat page is shown (it sets this while it is on screen): live messages do not count.
    bool isChatOpen() const { return _isChatOpen; }
    void setChatOpen(bool open) { _isChatOpen = open; }
    int unreadCount() const { return _unreadCount; }
    bool isInitializing() const { return _isInitializing; }
    bool hasGlobalClient() const { return _globalClient != nullptr; }

    // Sets the count and broadcasts it (also when it does not change).
    void setUnreadCount(int count);
    // Broadcasts an incoming agent message on newMessage.
    void publishNewMessage(const ChatwootMessage& message);

    // --- The read mark: when the user last opened customer service ---
    // The stored key, kept across runs.
    static QString readMarkKey();
    // The stored mark in whole seconds since the epoch; absent or not a decimal integer gives 0.
    static QCoro::Task<qint64> storedReadMark();
    // The count becomes 0 (broadcast) and the present time is kept as the read mark. Never throws.
    QCoro::Task<> markAsRead();

    // --- The background unread counter ---
    // Starts the background client for this user when the configured channel supports one; once.
    // Never throws.
    QCoro::Task<> initializeGlobalClient(User user);
    // Drops the background client and sets the unread count to 0 (broadcast).
    void disconnectGlobalClient();
    // The background client's history: counts the agent messages newer than readMark.
    void onHistoryLoaded(QList<ChatwootMessage> messages, qint64 readMark);
    // Live agent messages that came together, oldest first: counted unless the chat page is open; the
    // newest is broadcast.
    void onMessagesReceived(QList<ChatwootMessage> messages);

    // --- Opening ---
    // Marks the messages as read and opens the configured channel; completes when its page is closed,
    // at once when nothing opens. Never throws.
    QCoro::Task<> open();

signals:
    void unreadCountChanged(int count);
    void newMessage(const app::ChatwootMessage& message);

private:
    CustomerService() = default;

    std::optional<User> _currentUser;
    std::optional<User> _handedOverUser;
    ChatwootClient* _globalClient = nullptr;  // owned by the background counter's code
    bool _isInitializing = false;
    bool _isChatOpen = false;
    int _unreadCount = 0;
};

}  // namespace app
