#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace app {

// One entry of the tray's context menu, as the tray service hands it over.
struct TrayMenuItem {
    enum class Type { normal, separator, checkbox, submenu };

    Type type = Type::normal;
    QString label;
    bool checked = false;
    bool disabled = false;
    QList<TrayMenuItem> submenu;
    // What choosing the item does; an item without one does nothing.
    std::function<void()> onClick;
    // Given by the host when the menu is set; a click event carries it.
    int id = 0;

    static TrayMenuItem normal(QString label, std::function<void()> onClick = {});
    static TrayMenuItem separator();
    static TrayMenuItem checkbox(QString label, bool checked, std::function<void()> onClick);
    static TrayMenuItem submenuOf(QString label, QList<TrayMenuItem> items);
};

// What happens on the tray icon or in its menu.
struct TrayEvent {
    enum class Type { leftMouseDown, leftMouseUp, rightMouseDown, rightMouseUp, menuItemClick };
    Type type = Type::leftMouseDown;
    int itemId = 0;  // menuItemClick only
};

// The notification-area icon: its picture, tooltip and context menu, and its mouse and menu events.
// The real one sits on QSystemTrayIcon; tests use a recording fake. A click on a menu item runs that
// item's action from the menu last set (activateItem), then reports the click. Every operation may
// throw std::exception on failure.
class TrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A file path; a relative path names a file in the module's assets.
    virtual void setIcon(const QString& path) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // Numbers the items, keeps the tree and shows it as the context menu.
    void setContextMenu(QList<TrayMenuItem> items);
    // Pops the context menu up at the pointer without bringing the application to the front.
    virtual void popUpContextMenu() = 0;
    // The desktop shows the icon (it has a notification area), so a hidden window can be brought back
    // from it.
    virtual bool isAvailable() const = 0;

    const QList<TrayMenuItem>& contextMenu() const { return _menu; }
    // Runs the action of the item with this id in the menu last set and reports the click; false when
    // no such item is there.
    bool activateItem(int id);

signals:
    void trayEvent(const app::TrayEvent& event);

protected:
    // Shows the numbered tree.
    virtual void applyContextMenu(const QList<TrayMenuItem>& items) = 0;

private:
    QList<TrayMenuItem> _menu;
    int _nextId = 1;
};

// The tray icon through Qt's QSystemTrayIcon and a QMenu. Where the desktop has no notification area
// the icon stays invisible and nothing else changes.
class QtTrayHost final : public TrayHost {
    Q_OBJECT
public:
    explicit QtTrayHost(QObject* parent = nullptr);
    ~QtTrayHost() override;

    void setIcon(const QString& path) override;
    void setToolTip(const QString& text) override;
    void popUpContextMenu() override;
    bool isAvailable() const override;

    // The menu as Qt shows it (tests look at it).
    QMenu* menu() const { return _qmenu.get(); }
    QSystemTrayIcon* icon() const { return _icon; }
    // Where a relative icon path is found: below the asset root, else among the built-in resources.
    static QString resolveIconPath(const QString& path);

protected:
    void applyContextMenu(const QList<TrayMenuItem>& items) override;

private:
    void fill(QMenu* menu, const QList<TrayMenuItem>& items);

    QSystemTrayIcon* _icon = nullptr;
    std::unique_ptr<QMenu> _qmenu;
};

}  // namespace app
