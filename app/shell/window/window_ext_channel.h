#pragma once

#include <QList>
#include <QString>

namespace app {

// Receives the window events that the host sends on the "window_ext" channel.
class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onTaskbarCreated() = 0;
    virtual void onShouldTerminate() = 0;
    virtual void onWindowWokenUp() = 0;
    virtual void onWindowActivated() = 0;
};

// The module's side of the "window_ext" channel: passes the host's window events ("taskbarCreated",
// "shouldTerminate", "windowWokenUp", "windowActivated") to the registered listeners in order.
class WindowExtChannel {
public:
    static constexpr const char* kChannelName = "window_ext";

    static WindowExtChannel& instance();

    void addListener(WindowExtListener* listener);
    void removeListener(WindowExtListener* listener);
    // A call from the host; unknown methods are ignored.
    void handleMethodCall(const QString& method);

private:
    WindowExtChannel() = default;
    QList<WindowExtListener*> listeners;
};

}  // namespace app
