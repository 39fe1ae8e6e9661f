// The Qt tray host: the menu tree as a QMenu, clicks that run the item's action from the menu last set,
// icon files (the tray's PNG-in-ICO included) and the mouse events of the icon. There is no
// notification area here; nothing of that must fail.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/asset_bundle.h"
#include "shell/tray/tray_host.h"
#include "shell/tray/tray_service.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

// The visible texts in menu order, with "---" for a separator so that its position is compared as
// well.
QStringList actionTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

// Looks through one level only and returns the first match, or null; the entries of a submenu are
// found by passing that submenu.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

TEST(QtTrayHost, TheMenuTreeBecomesAQMenuAndClicksRunTheirActions)
{
    QtTrayHost host;
    QList<TrayEvent> events;
    QObject::connect(&host, &TrayHost::trayEvent, [&](const TrayEvent& event) { events << event; });
    QStringList ran;

    QList<TrayMenuItem> menu;
    menu << TrayMenuItem::normal(QStringLiteral("面板"), [&] { ran << QStringLiteral("面板"); });
    menu << TrayMenuItem::separator();
    menu << TrayMenuItem::submenuOf(QStringLiteral("模式"),
                                    {TrayMenuItem::checkbox(QStringLiteral("智能"), true, [&] { ran << QStringLiteral("智能"); }),
                                     TrayMenuItem::checkbox(QStringLiteral("全局"), false, [&] { ran << QStringLiteral("全局"); })});
    menu << TrayMenuItem::normal(QStringLiteral("测试中..."));
    // Choosing this item sets a new menu from inside its own click.
    menu << TrayMenuItem::normal(QStringLiteral("重建"), [&] {
        // The click is noted before the menu is replaced. The host has to survive losing the tree
        // whose item is still running its action.
        ran << QStringLiteral("重建");
        host.setContextMenu({TrayMenuItem::normal(QStringLiteral("新菜单"))});
    });
    host.setContextMenu(menu);

    EXPECT_EQ(actionTexts(host.menu()), QStringList({QStringLiteral("面板"), QStringLiteral("---"), QStringLiteral("模式"),
                                                      QStringLiteral("测试中..."), QStringLiteral("重建")}));
    const QMenu* modes = actionNamed(host.menu(), QStringLiteral("模式"))->menu();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(actionTexts(modes), QStringList({QStringLiteral("智能"), QStringLiteral("全局")}));
    EXPECT_TRUE(actionNamed(modes, QStringLiteral("智能"))->isCheckable());
    EXPECT_TRUE(actionNamed(modes, QStringLiteral("智能"))->isChecked());
    EXPECT_FALSE(actionNamed(modes, QStringLiteral("全局"))->isChecked());
    EXPECT_FALSE(actionNamed(host.menu(), QStringLiteral("面板"))->isCheckable());

    actionNamed(modes, QStringLiteral("全局"))->trigger();
    // Waiting instead of checking at once lets the test hold whether the action runs inside
    // trigger() or later from the event loop.
    EXPECT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList({QStringLiteral("全局")}));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].type, TrayEvent::Type::menuItemClick);
    // The separator counts as an entry: index 0 is 面板, 1 the separator and 2 is 模式, whose
    // submenu[1] is 全局. The reported id must be the one in the host's current tree.
    EXPECT_EQ(events[0].itemId, host.contextMenu()[2].submenu[1].id);

    // An item without an action is only reported.
    actionNamed(host.menu(), QStringLiteral("测试中..."))->trigger();
    // The event count goes from 1 to 2 while the list of run actions stays at 1.
    EXPECT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(ran.size(), 1);

    actionNamed(host.menu(), QStringLiteral("重建"))->trigger();
    EXPECT_TRUE(waitUntil([&] { return ran.size() == 2; }));
    // A menu swap that is put off until the click has returned gets time to happen before the
    // texts are read.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(actionTexts(host.menu()), QStringList({QStringLiteral("新菜单")}));
    // Ids of the old tree no longer run anything.
    EXPECT_FALSE(host.activateItem(host.contextMenu()[0].id - 1));
}

TEST(QtTrayHost, IconMouseEventsAndPictures)
{
    TempFolders folders;
    LogCapture logs;
    AssetBundle::setRoot(folders.root());
    QtTrayHost host;
    QList<TrayEvent::Type> events;
    QObject::connect(&host, &TrayHost::trayEvent, [&](const TrayEvent& event) { events << event.type; });

    // Emitting the icon's own signal stands in for real mouse input. A trigger and a context
    // request each give a down and an up event, and the double click adds none, so three
    // activations make four events. The list is compared without waiting, so the host must report
    // them within the signal.
    emit host.icon()->activated(QSystemTrayIcon::Trigger);
    emit host.icon()->activated(QSystemTrayIcon::Context);
    emit host.icon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(events, QList<TrayEvent::Type>({TrayEvent::Type::leftMouseDown, TrayEvent::Type::leftMouseUp,
                                              TrayEvent::Type::rightMouseDown, TrayEvent::Type::rightMouseUp}));

    // The tray's own ICO file, and the asset path it falls back to.
    TrayService::instance().resetForTests();
    const QString ico = awaitTask(TrayService::instance().colorIcon());
    ASSERT_TRUE(ico.endsWith(QStringLiteral(".ico")));
    EXPECT_NO_THROW(host.setIcon(ico));
    EXPECT_FALSE(host.icon()->icon().isNull());
    // value(0) gives an invalid size when the icon has none, so a picture that failed to decode
    // shows up as a mismatch instead of an out-of-range access.
    EXPECT_EQ(host.icon()->icon().availableSizes().value(0), QSize(256, 256));
    EXPECT_NO_THROW(host.setIcon(QStringLiteral("assets/images/icon/app_icon.png")));
    // A missing file is reported by an exception, so callers of setIcon must be ready to catch
    // one.
    EXPECT_THROW(host.setIcon(folders.root() + QStringLiteral("/none.ico")), std::exception);

    host.setToolTip(QStringLiteral("Larkvale加速"));
    EXPECT_EQ(host.icon()->toolTip(), QStringLiteral("Larkvale加速"));
    host.setContextMenu({TrayMenuItem::normal(QStringLiteral("退出"))});
    // The call has to return while the menu is open: if it blocked until the menu closed, hide()
    // on the next line would never be reached.
    host.popUpContextMenu();
    host.menu()->hide();
    // The root is static state that outlives this test, while the temporary folder it points to
    // goes away with the folders object.
    AssetBundle::setRoot(QString());
}

}  // namespace
