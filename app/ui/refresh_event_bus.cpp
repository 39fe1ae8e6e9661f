/*
 * Passes refresh events to listeners through one shared bus. fire() only queues the event on the
 * bus's thread; the delivered signal goes out later, so a listener does not run inside the fire()
 * call.
 */
#include "ui/refresh_event_bus.h"

#include <QMetaObject>

namespace app {

RefreshEventBus::Subscription::Subscription(Subscription&& other) noexcept
    : connection(std::exchange(other.connection, {}))
{
}

RefreshEventBus::Subscription& RefreshEventBus::Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        cancel();
        // The source is left empty, so cancelling it cannot end this subscription.
        connection = std::exchange(other.connection, {});
    }
    return *this;
}

void RefreshEventBus::Subscription::cancel()
{
    if (connection)
        QObject::disconnect(connection);
    connection = {};
}

RefreshEventBus& RefreshEventBus::instance()
{
    static auto* bus = new RefreshEventBus();  // never freed
    return *bus;
}

void RefreshEventBus::fire(RefreshEvent event)
{
    // Delivered after the current task; whoever listens then receives it.
    QMetaObject::invokeMethod(this, [this, event] { emit delivered(event); }, Qt::QueuedConnection);
}

RefreshEventBus::Subscription RefreshEventBus::listen(std::function<void(const RefreshEvent&)> listener, QObject* context)
{
    // The connection also ends when the context is destroyed; without one, it lasts until
    // cancelled.
    return Subscription(connect(this, &RefreshEventBus::delivered, context ? context : this,
                                [listener = std::move(listener)](const RefreshEvent& event) { listener(event); }));
}

}  // namespace app
