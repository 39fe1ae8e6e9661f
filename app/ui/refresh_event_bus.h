#pragma once

#include "ui/shell_enums.h"

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace app {

// One application-wide refresh event.
struct RefreshEvent {
    SubscriptionEventType type = SubscriptionEventType::purchased;
};

// The application-wide broadcast of refresh events: a page that changed something another page shows
// fires an event; pages that care listen. An event is delivered after the current task to every listener
// subscribed at that time, in the order they subscribed; nobody listening means it is lost (no history).
class RefreshEventBus : public QObject {
    Q_OBJECT
public:
    // Keeps a listener subscribed while it lives; cancel() or destruction ends it.
    class Subscription {
    public:
        Subscription() = default;
        explicit Subscription(QMetaObject::Connection connection)
            : connection(std::move(connection))
        {
        }
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { cancel(); }
        void cancel();
        bool isActive() const { return static_cast<bool>(connection); }

    private:
        QMetaObject::Connection connection;
    };

    static RefreshEventBus& instance();

    void fire(RefreshEvent event);
    // Subscribes a listener; `context`, when given, ends the subscription when it is destroyed.
    [[nodiscard]] Subscription listen(std::function<void(const RefreshEvent&)> listener, QObject* context = nullptr);

signals:
    // The stream itself: emitted at delivery time.
    void delivered(app::RefreshEvent event);

private:
    RefreshEventBus() = default;
};

}  // namespace app

Q_DECLARE_METATYPE(app::RefreshEvent)
