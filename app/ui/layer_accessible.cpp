#include "ui/layer_accessible.h"

#include "ui/back_press.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>

namespace app {

namespace {

constexpr const char* kAboveLayersMark = "pendrixAboveLayers";

// The topmost open layer of one window, found again only after the window drew a new frame or a layer
// opened or closed: assistive technology asks for the state of every item of a walk of the tree, one
// question at a time, and a walk of the scene for each would be quadratic.
struct TopLayer {
    QPointer<QQuickWindow> window;
    QMetaObject::Connection frames;
    QPointer<QQuickItem> item;
    bool valid = false;
};

TopLayer& topLayerCache()
{
    static TopLayer cache;
    return cache;
}

void forgetTopLayer()
{
    topLayerCache().valid = false;
}

bool isLayer(const QQuickItem* item)
{
    if (item->property(kLayerMark).toBool())
        return true;
    // A drop-down or dialog of the toolkit: its item in the window's overlay layer.
    const QQuickItem* parent = item->parentItem();
    return parent && parent->inherits("QQuickOverlay") && item->inherits("QQuickPopupItem");
}

// The last open layer in paint order below `item` (the topmost one drawn).
void findTopLayer(QQuickItem* item, QQuickItem*& top)
{
    if (!item->isVisible())
        return;
    if (isLayer(item))
        top = item;
    for (QQuickItem* child : QQuickItemPrivate::get(item)->paintOrderChildItems())
        findTopLayer(child, top);
}

QQuickItem* topLayerOf(QQuickWindow* window)
{
    TopLayer& cache = topLayerCache();
    if (cache.valid && cache.window == window)
        return cache.item;
    if (cache.window != window || !cache.frames) {
        QObject::disconnect(cache.frames);
        cache.frames = QObject::connect(window, &QQuickWindow::afterAnimating, window, &forgetTopLayer);
    }
    QQuickItem* top = nullptr;
    findTopLayer(window->contentItem(), top);
    cache.window = window;
    cache.item = top;
    cache.valid = true;
    return top;
}

bool markedAboveLayers(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->property(kAboveLayersMark).toBool())
            return true;
    }
    return false;
}

// A clipping item above this one cuts it wholly out of view.
bool clippedAway(const QQuickItem* item)
{
    const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip() && !shown.intersects(at->mapRectToScene(QRectF(0, 0, at->width(), at->height()))))
            return true;
    }
    return false;
}

}  // namespace

LayerAccessible::LayerAccessible(QQuickItem* item)
    : QAccessibleQuickItem(item)
{
}

void LayerAccessible::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&LayerAccessible::factory);
    QObject::connect(&BackPressRouter::instance(), &BackPressRouter::layersChanged, &forgetTopLayer);
}

QAccessibleInterface* LayerAccessible::factory(const QString& className, QObject* object)
{
    // Answered at the most derived class, so that this is asked before Qt Quick's own description,
    // which answers at its base item class; an item that Qt Quick leaves out of the tree stays out.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new LayerAccessible(item);
}

bool LayerAccessible::beneathLayer(const QQuickItem* item)
{
    if (!item || !item->window())
        return false;
    QQuickItem* top = topLayerOf(item->window());
    if (!top || item == top || top->isAncestorOf(item))
        return false;
    return !markedAboveLayers(item);
}

QAccessible::State LayerAccessible::stateAsMet(const QQuickItem* item, QAccessible::State state)
{
    if (!item)
        return state;
    if (!item->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    if (beneathLayer(item)) {
        state.offscreen = true;
        state.disabled = true;
        state.focusable = false;
    } else if (clippedAway(item)) {
        state.offscreen = true;
    }
    return state;
}

bool LayerAccessible::reachable(const QQuickItem* item)
{
    return item && item->isEnabled() && !beneathLayer(item);
}

QAccessible::State LayerAccessible::state() const
{
    return stateAsMet(item(), QAccessibleQuickItem::state());
}

QStringList LayerAccessible::actionNames() const
{
    return reachable(item()) ? QAccessibleQuickItem::actionNames() : QStringList();
}

void LayerAccessible::doAction(const QString& actionName)
{
    if (reachable(item()))
        QAccessibleQuickItem::doAction(actionName);
}

}  // namespace app
