#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace app {

// One taker of back presses (Escape, the Back key, the mouse's back button): an open drop-down, dialog
// or sheet, or a page. While active, a layer takes the press before every layer that became active
// before it; a page (`page: true`) takes it only when no layer is active, the newest active page first.
class BackHandler : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool page READ page WRITE setPage NOTIFY pageChanged)

public:
    explicit BackHandler(QObject* parent = nullptr);
    ~BackHandler() override;

    bool active() const { return _active; }
    void setActive(bool active);
    bool page() const { return _page; }
    void setPage(bool page);
    // When it became active: later ones are above earlier ones.
    quint64 order() const { return _order; }

signals:
    void activeChanged();
    void pageChanged();
    // A back press reached this taker.
    void pressed();

private:
    friend class BackPressRouter;
    bool _active = true;
    bool _page = false;
    quint64 _order = 0;
};

// Hands each back press to the topmost active taker. The overlays of the root view route their
// window's back keys and button here (LayerEventFilter); tests press it directly.
class BackPressRouter : public QObject {
    Q_OBJECT

public:
    static BackPressRouter& instance();

    // Gives the press to the topmost active layer, else to the newest active page; false when nobody
    // takes it.
    bool press();
    // Whether a drop-down, dialog or sheet is open (a back press would close it rather than reach the page).
    bool layerOpen() const;

    void activate(BackHandler* handler);
    void deactivate(BackHandler* handler);

signals:
    // A taker became active or inactive.
    void layersChanged();

private:
    explicit BackPressRouter(QObject* parent = nullptr);
    BackHandler* top(bool page) const;

    QList<QPointer<BackHandler>> _handlers;
    quint64 _nextOrder = 1;
};

// Watches the window it is shown in: its back keys (Escape, Back) and the mouse's back button go to the
// router (a drop-down of the toolkit that closes on Escape takes that key first), and a tap that lands
// on an open layer (a dialog, sheet or drop-down) reaches only that layer: whatever lies beneath and
// only watched the press (a tap handler of the page) is cancelled before the release. The overlays of
// the root view hold one.
// The property that marks an item as the root of a layer of its own (`readonly property bool
// pendrixLayer: true` in QML): taps on it stay in it, and what lies beneath it is out of reach.
inline constexpr const char* kLayerMark = "pendrixLayer";

class LayerEventFilter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // Whether a drop-down, dialog or sheet is open.
    Q_PROPERTY(bool layerOpen READ layerOpen NOTIFY layerOpenChanged)

public:
    explicit LayerEventFilter(QQuickItem* parent = nullptr);
    ~LayerEventFilter() override;

    bool layerOpen() const { return BackPressRouter::instance().layerOpen(); }

    // Marks an item as the root of a layer: taps on it and its children stay in it. (The items of the
    // window's overlay layer are layers of their own.)
    static void markLayer(QQuickItem* item);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void layerOpenChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QPointer<QQuickWindow> _window;
};

}  // namespace app
