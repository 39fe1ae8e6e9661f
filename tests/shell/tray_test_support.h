#pragma once

// Stand-ins for the tray icon and the main window that record what the tray service does to them.

#include "common/test_support.h"
#include "proxy/desktop_core_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "shell/tray/tray_host.h"
#include "recording_window_host.h"

#include <chrono>

#include <QStringList>

#include <stdexcept>

namespace app::test {

// A fresh proxy service on free ports, with the system proxy stand-in reset and short waits, as the
// tray and the configuration reload drive it.
inline void resetProxyServiceForTests()
{
    using namespace std::chrono_literals;
    ProxyService::resetSettings();
    ProxyService::mixedPort = freePortPair();
    SystemProxyService::resetForTests();
    ProxyService& proxy = ProxyService::instance();
    proxy.reset();
    ProxyService::Timings timings;
    timings.coreSettle = 50ms;
    timings.reconnectPause = 10ms;
    timings.tunRestartPause = 10ms;
    proxy.setTimings(timings);
    DesktopCoreService::instance().setTimings(DesktopCoreService::Timings{});  // the link's real waits
}

// Records icons, tooltips, menus and pop-ups; menu items are found and clicked by their label path.
class FakeTrayHost final : public TrayHost {
public:
    QStringList icons;
    QStringList toolTips;
    int menusSet = 0;
    int popUps = 0;
    bool failIcon = false;
    // Whether the desktop shows a tray icon.
    bool available = true;

    void setIcon(const QString& path) override
    {
        if (failIcon)
            throw std::runtime_error("icon refused");
        icons << path;
    }
    void setToolTip(const QString& text) override { toolTips << text; }
    void popUpContextMenu() override { ++popUps; }
    bool isAvailable() const override { return available; }

    // The labels of one level ({} is the top level), separators as "---".
    QStringList labels(const QStringList& path = {}) const
    {
        const QList<TrayMenuItem>* level = &contextMenu();
        if (!path.isEmpty()) {
            const TrayMenuItem* parent = find(path);
            if (!parent)
                return {QStringLiteral("<missing>")};
            level = &parent->submenu;
        }
        QStringList out;
        for (const TrayMenuItem& item : *level)
            out << (item.type == TrayMenuItem::Type::separator ? QStringLiteral("---") : item.label);
        return out;
    }

    const TrayMenuItem* find(const QStringList& path) const
    {
        const QList<TrayMenuItem>* level = &contextMenu();
        const TrayMenuItem* found = nullptr;
        for (const QString& label : path) {
            found = nullptr;
            for (const TrayMenuItem& item : *level) {
                if (item.label == label) {
                    found = &item;
                    break;
                }
            }
            if (!found)
                return nullptr;
            level = &found->submenu;
        }
        return found;
    }

    bool checked(const QStringList& path) const
    {
        const TrayMenuItem* item = find(path);
        return item && item->checked;
    }

    // Chooses the item as a user would; false when it is not in the menu.
    bool click(const QStringList& path)
    {
        const TrayMenuItem* item = find(path);
        return item && activateItem(item->id);
    }

protected:
    void applyContextMenu(const QList<TrayMenuItem>&) override { ++menusSet; }
};

}  // namespace app::test
