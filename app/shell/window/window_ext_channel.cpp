/*
 * Fans a call from the host out to the listeners: the method name picks one member function, which
 * then runs on the registered listeners in the order they were added. The channel holds plain
 * pointers and owns none of them, so a listener must be removed before it is destroyed.
 */
#include "shell/window/window_ext_channel.h"

namespace app {

WindowExtChannel& WindowExtChannel::instance()
{
    static auto* channel = new WindowExtChannel();  // never freed
    return *channel;
}

void WindowExtChannel::addListener(WindowExtListener* listener)
{
    // A listener added twice hears each event twice; removeListener drops both entries at once.
    listeners.append(listener);
}

void WindowExtChannel::removeListener(WindowExtListener* listener)
{
    listeners.removeAll(listener);
}

void WindowExtChannel::handleMethodCall(const QString& method)
{
    void (WindowExtListener::*handler)() = nullptr;
    if (method == QLatin1String("taskbarCreated"))
        handler = &WindowExtListener::onTaskbarCreated;
    else if (method == QLatin1String("shouldTerminate"))
        handler = &WindowExtListener::onShouldTerminate;
    else if (method == QLatin1String("windowWokenUp"))
        handler = &WindowExtListener::onWindowWokenUp;
    else if (method == QLatin1String("windowActivated"))
        handler = &WindowExtListener::onWindowActivated;
    if (!handler)
        return;
    // A copy: a handler may add or remove listeners.
    const QList<WindowExtListener*> current = listeners;
    for (WindowExtListener* listener : current) {
        // A listener that an earlier handler removed in this round is skipped, since it may
        // already be deleted. One added meanwhile waits for the next event.
        if (listeners.contains(listener))
            (listener->*handler)();
    }
}

}  // namespace app
