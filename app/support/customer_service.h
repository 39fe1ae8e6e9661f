#pragma once

#include "config/customer_service_config.h"
#include "panel/user.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace app {

// The single entry to live customer service: which channel the configuration selects, the user it
// serves, the unread-message count and opening the channel. The background client that counts unread
// messages and the pages of each channel are made by the customer-support screens; until they are,
// a configured channel is reported as unavailable.
class CustomerService : public QObject {
    Q_OBJECT
public:
    // Made on first use, never freed.
    static CustomerService& instance();

    // Crisp, else Chatwoot, else the custom page, else none; read from the configuration in force.
    static CustomerServiceType currentType();
    static bool isConfigured();
    // The background unread counter applies: a Chatwoot API inbox is configured and Crisp is not.
    static bool supportsGlobalNotification();

    const std::optional<User>& currentUser() const { return _currentUser; }
    void setUser(std::optional<User> user) { _currentUser = std::move(user); }
    int unreadCount() const { return _unreadCount; }
    bool isInitializing() const { return _isInitializing; }
    bool hasGlobalClient() const { return _hasGlobalClient; }

    // Starts the background unread counter for this user when the configured channel supports one.
    // Never throws.
    QCoro::Task<> initializeGlobalClient(User user);
    // Drops the background client and sets the unread count to 0.
    void disconnectGlobalClient();
    // Marks the messages as read: the count becomes 0 and the time is kept as the read mark.
    QCoro::Task<> markAsRead();
    // Opens the configured channel after marking the messages as read. Never throws.
    QCoro::Task<> open();

signals:
    // Every new value of the unread count.
    void unreadCountChanged(int count);

private:
    CustomerService() = default;
    void setUnreadCount(int count);

    std::optional<User> _currentUser;
    bool _isInitializing = false;
    bool _hasGlobalClient = false;
    int _unreadCount = 0;
};

}  // namespace app
