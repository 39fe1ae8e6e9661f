#pragma once

#include <QAccessible>
#include <QtQuick/private/qaccessiblequickitem_p.h>

class QQuickItem;

namespace app {

// What assistive technology sees of an item of the window: Qt Quick's own description, told as a
// sighted user meets the item.
//
// - An item beneath an open layer (a dialog, a bottom sheet, a drop-down or dialog of the toolkit, the
//   first-run tour) cannot be reached while the layer is open: it is told as not showing and not
//   enabled, and its actions do nothing. Items of the topmost layer, and those marked to lie above every
//   layer (`pendrixAboveLayers`: the window's caption buttons, the toast and the snack bar), stay.
// - An item that is not enabled is told as such (Qt Quick 6.4 tells every item as enabled, and the
//   press action of an item that declares its own runs even when it is not enabled).
// - An item that a clipping item (a scrolled list, a drop-down) cuts out of view is not showing.
class LayerAccessible : public QAccessibleQuickItem {
public:
    explicit LayerAccessible(QQuickItem* item);

    // The description Qt asks for; installed once by registerQmlModules.
    static void install();
    static QAccessibleInterface* factory(const QString& className, QObject* object);

    // The item lies beneath an open layer that it is not part of.
    static bool beneathLayer(const QQuickItem* item);
    // A description's state as the user meets the item: `state` (Qt Quick's) with what is said above.
    static QAccessible::State stateAsMet(const QQuickItem* item, QAccessible::State state);
    // The item can be acted on: enabled, and not beneath a layer.
    static bool reachable(const QQuickItem* item);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
};

}  // namespace app
