#include "shell/tray/tray_host.h"

#include "config/asset_bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace app {
namespace {

const TrayMenuItem* findItem(const QList<TrayMenuItem>& items, int id)
{
    for (const TrayMenuItem& item : items) {
        if (item.id == id)
            return &item;
        if (const TrayMenuItem* inner = findItem(item.submenu, id))
            return inner;
    }
    return nullptr;
}

// An icon file holding PNG data (what the tray service writes): the picture is read from the PNG that
// the one directory entry points at, since not every image reader takes PNG inside ICO.
QImage readPngInIco(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 22 || bytes.at(0) != 0 || bytes.at(1) != 0 || bytes.at(2) != 1)
        return {};
    auto le32 = [&bytes](int at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
            | quint32(quint8(bytes[at + 3])) << 24;
    };
    const quint32 size = le32(14);
    const quint32 offset = le32(18);
    if (offset > quint32(bytes.size()) || size > quint32(bytes.size()) - offset)
        return {};
    return QImage::fromData(bytes.mid(offset, size), "PNG");
}

}  // namespace

TrayMenuItem TrayMenuItem::normal(QString label, std::function<void()> onClick)
{
    TrayMenuItem item;
    item.type = Type::normal;
    item.label = std::move(label);
    item.onClick = std::move(onClick);
    return item;
}

TrayMenuItem TrayMenuItem::separator()
{
    TrayMenuItem item;
    item.type = Type::separator;
    item.disabled = true;
    return item;
}

TrayMenuItem TrayMenuItem::checkbox(QString label, bool checked, std::function<void()> onClick)
{
    TrayMenuItem item;
    item.type = Type::checkbox;
    item.label = std::move(label);
    item.checked = checked;
    item.onClick = std::move(onClick);
    return item;
}

TrayMenuItem TrayMenuItem::submenuOf(QString label, QList<TrayMenuItem> items)
{
    TrayMenuItem item;
    item.type = Type::submenu;
    item.label = std::move(label);
    item.submenu = std::move(items);
    return item;
}

void TrayHost::setContextMenu(QList<TrayMenuItem> items)
{
    std::function<void(QList<TrayMenuItem>&)> number = [&](QList<TrayMenuItem>& list) {
        for (TrayMenuItem& item : list) {
            item.id = _nextId++;
            number(item.submenu);
        }
    };
    number(items);
    _menu = std::move(items);
    applyContextMenu(_menu);
}

bool TrayHost::activateItem(int id)
{
    const TrayMenuItem* item = findItem(_menu, id);
    if (!item)
        return false;
    // The action may set a new menu; it runs from its own copy.
    const std::function<void()> action = item->onClick;
    if (action)
        action();
    emit trayEvent(TrayEvent{TrayEvent::Type::menuItemClick, id});
    return true;
}

// --- QtTrayHost ---

QtTrayHost::QtTrayHost(QObject* parent)
    : TrayHost(parent)
    , _icon(new QSystemTrayIcon(this))
    , _qmenu(std::make_unique<QMenu>())
{
    connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Qt reports a finished click; the service hears it as the button going down and up.
        if (reason == QSystemTrayIcon::Trigger) {
            emit trayEvent(TrayEvent{TrayEvent::Type::leftMouseDown, 0});
            emit trayEvent(TrayEvent{TrayEvent::Type::leftMouseUp, 0});
        } else if (reason == QSystemTrayIcon::Context) {
            emit trayEvent(TrayEvent{TrayEvent::Type::rightMouseDown, 0});
            emit trayEvent(TrayEvent{TrayEvent::Type::rightMouseUp, 0});
        }
    });
}

QtTrayHost::~QtTrayHost() = default;

QString QtTrayHost::resolveIconPath(const QString& path)
{
    if (!QDir::isRelativePath(path) || path.startsWith(QLatin1Char(':')))
        return path;
    const QString inAssets = AssetBundle::root() + QLatin1Char('/') + path;
    if (QFileInfo::exists(inAssets))
        return inAssets;
    return QStringLiteral(":/") + path;
}

void QtTrayHost::setIcon(const QString& path)
{
    const QString file = resolveIconPath(path);
    QImage image;
    if (file.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive))
        image = readPngInIco(file);
    if (image.isNull())
        image.load(file);
    if (image.isNull())
        throw std::runtime_error(("图标无法读取: " + path).toStdString());
    _icon->setIcon(QIcon(QPixmap::fromImage(image)));
    // Shown once the desktop has a notification area (checked again at every icon change).
    if (!_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable())
        _icon->show();
}

bool QtTrayHost::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayHost::setToolTip(const QString& text)
{
    _icon->setToolTip(text);
}

void QtTrayHost::popUpContextMenu()
{
    // A popup menu takes no focus from the main window and does not raise it.
    _qmenu->popup(QCursor::pos());
}

void QtTrayHost::applyContextMenu(const QList<TrayMenuItem>& items)
{
    // Submenus of the previous tree go once the current event is handled (one of them may be open).
    for (QMenu* submenu : _qmenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    _qmenu->clear();
    fill(_qmenu.get(), items);
}

void QtTrayHost::fill(QMenu* menu, const QList<TrayMenuItem>& items)
{
    for (const TrayMenuItem& item : items) {
        switch (item.type) {
        case TrayMenuItem::Type::separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Type::submenu: {
            auto* submenu = new QMenu(item.label, menu);
            fill(submenu, item.submenu);
            menu->addMenu(submenu);
            break;
        }
        case TrayMenuItem::Type::normal:
        case TrayMenuItem::Type::checkbox: {
            QAction* action = menu->addAction(item.label);
            action->setCheckable(item.type == TrayMenuItem::Type::checkbox);
            action->setChecked(item.checked);
            action->setEnabled(!item.disabled);
            const int id = item.id;
            // Run after the menu's own handling: the action may replace this very menu.
            connect(action, &QAction::triggered, this, [this, id] { activateItem(id); }, Qt::QueuedConnection);
            break;
        }
        }
    }
}

}  // namespace app
