#include "ui/back_press.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointerEvent>
#include <QQuickWindow>

namespace app {

BackHandler::BackHandler(QObject* parent)
    : QObject(parent)
{
    BackPressRouter::instance().activate(this);
}

BackHandler::~BackHandler()
{
    BackPressRouter::instance().deactivate(this);
}

void BackHandler::setActive(bool active)
{
    if (_active == active)
        return;
    _active = active;
    if (active)
        BackPressRouter::instance().activate(this);
    else
        BackPressRouter::instance().deactivate(this);
    emit activeChanged();
}

void BackHandler::setPage(bool page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

BackPressRouter::BackPressRouter(QObject* parent)
    : QObject(parent)
{
}

BackPressRouter& BackPressRouter::instance()
{
    static auto* router = new BackPressRouter();  // never freed
    return *router;
}

void BackPressRouter::activate(BackHandler* handler)
{
    _handlers.removeIf([handler](const QPointer<BackHandler>& h) { return h.isNull() || h == handler; });
    handler->_order = _nextOrder++;
    _handlers.append(handler);
    emit layersChanged();
}

void BackPressRouter::deactivate(BackHandler* handler)
{
    _handlers.removeIf([handler](const QPointer<BackHandler>& h) { return h.isNull() || h == handler; });
    emit layersChanged();
}

BackHandler* BackPressRouter::top(bool page) const
{
    BackHandler* found = nullptr;
    for (const QPointer<BackHandler>& handler : _handlers) {
        if (handler && handler->active() && handler->page() == page && (!found || handler->order() > found->order()))
            found = handler;
    }
    return found;
}

bool BackPressRouter::layerOpen() const
{
    return top(false) != nullptr;
}

bool BackPressRouter::press()
{
    BackHandler* taker = top(false);
    if (!taker)
        taker = top(true);
    if (!taker)
        return false;
    emit taker->pressed();
    return true;
}

namespace {

// The item a grabber stands for: the item itself, or the item a pointer handler belongs to.
QQuickItem* itemOf(QObject* grabber)
{
    if (auto* item = qobject_cast<QQuickItem*>(grabber))
        return item;
    return grabber ? qobject_cast<QQuickItem*>(grabber->parent()) : nullptr;
}

// The root of the layer that holds this item: a marked item, or an item of the window's overlay
// layer (the toolkit's drop-downs and dialogs); null for an item of the pages.
QQuickItem* layerRootOf(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->property(kLayerMark).toBool())
            return at;
        if (at->parentItem() && at->parentItem()->inherits("QQuickOverlay"))
            return at;
    }
    return nullptr;
}

}  // namespace

LayerEventFilter::LayerEventFilter(QQuickItem* parent)
    : QQuickItem(parent)
{
    connect(&BackPressRouter::instance(), &BackPressRouter::layersChanged, this, &LayerEventFilter::layerOpenChanged);
}

LayerEventFilter::~LayerEventFilter()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void LayerEventFilter::markLayer(QQuickItem* item)
{
    if (item)
        item->setProperty(kLayerMark, true);
}

void LayerEventFilter::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        // The window's events are watched from the application, before the window's own filters: the
        // toolkit's overlay layer filters the window too, and takes the presses it hands to the items
        // itself, so a filter of the window installed before it would never see them.
        _window = value.window;
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
            if (_window)
                application->installEventFilter(this);
        }
    }
    QQuickItem::itemChange(change, value);
}

bool LayerEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (!_window || watched != _window)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) && key->modifiers() == Qt::NoModifier)
            return BackPressRouter::instance().press();
        break;
    }
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
            BackPressRouter::instance().press();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::BackButton)
            return true;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd: {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton)
            return true;
        // A press that a layer took, or watched, belongs to that layer: whatever lies beneath it and only
        // watched the press (a tap handler of the page) lets go before the release. The layer is the one
        // of the press's grabber, else the topmost one among its watchers (they watch it in the order it
        // was handed down, topmost first; a layer's tap handlers only watch, and nothing in the layer may
        // have taken the press). A watcher let go while the point is released takes that as the end of
        // its press, and a tap handler counts it as a tap when the point lies on its item: so each is let
        // go with the point released far outside the window, which ends its press and taps nothing.
        auto* pointerEvent = static_cast<QPointerEvent*>(event);
        for (const QEventPoint& point : pointerEvent->points()) {
            const QList<QPointer<QObject>> watchers = pointerEvent->passiveGrabbers(point);
            QQuickItem* layer = layerRootOf(itemOf(pointerEvent->exclusiveGrabber(point)));
            for (qsizetype i = 0; !layer && i < watchers.size(); ++i)
                layer = layerRootOf(itemOf(watchers[i]));
            if (!layer)
                continue;
            const QPointF away(-1e6, -1e6);
            const QEventPoint releasedAway(point.id(), QEventPoint::State::Released, away, away);
            for (const QPointer<QObject>& watcher : watchers) {
                QQuickItem* item = itemOf(watcher);
                if (watcher && !(item && (item == layer || layer->isAncestorOf(item))))
                    pointerEvent->removePassiveGrabber(releasedAway, watcher.data());
            }
        }
        break;
    }
    default:
        break;
    }
    return QQuickItem::eventFilter(watched, event);
}

}  // namespace app
