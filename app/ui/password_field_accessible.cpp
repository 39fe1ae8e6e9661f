/*
 * Gives accessibility clients a description of text inputs in which hidden text is masked. Two
 * hooks set up by install() do this: the factory supplies the object that answers queries, and an
 * update handler rewrites text-change events before they go on. Queries read the live properties
 * of the QML item through a guarded pointer, so a change of echo mode shows in the next answer
 * with nothing to refresh. Reads by offset and the character count both go through value(), so
 * their lengths agree.
 */
#include "ui/password_field_accessible.h"

#include "ui/layer_accessible.h"

#include <QQuickWindow>

namespace app {

namespace {

// TextInput.EchoMode
constexpr int kEchoNormal = 0;
constexpr int kEchoNoEcho = 1;

// The item's "Accessible" attached object, when QML gave it one.
QObject* accessibleAttached(const QObject* item)
{
    // The attached object is a direct QObject child of its item. Its class is private to Qt Quick,
    // so it is matched by name.
    for (QObject* child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

bool ignored(const QObject* attached)
{
    // A missing attached object counts as not ignored, so callers must test the pointer as well.
    return attached && attached->property("ignored").toBool();
}

// The accessible items below `item`, as Qt Quick lists them: an item without an "Accessible" (or one
// that is ignored) gives its own accessible children in its place.
void collectChildren(QQuickItem* item, QList<QQuickItem*>& out)
{
    // A plain Row holding two accessible buttons adds the two buttons. An accessible item is added
    // but not entered, since its descendants belong to its own interface.
    for (QQuickItem* child : item->childItems()) {
        const QObject* attached = accessibleAttached(child);
        if (attached && !ignored(attached))
            out << child;
        else
            collectChildren(child, out);
    }
}

// The item hides what is typed into it.
bool hidesText(const QObject* object)
{
    // Every mode but Normal counts as hiding, so PasswordEchoOnEdit is masked too.
    return object && object->inherits("QQuickTextInput") && object->property("echoMode").toInt() != kEchoNormal;
}

QString maskOf(const QObject* field, const QString& text)
{
    // NoEcho shows nothing on screen, so not even the length is told.
    if (field->property("echoMode").toInt() == kEchoNoEcho)
        return QString();
    // Only the first character of the mask is used, and an empty mask falls back to a bullet:
    // "abc" with "*" becomes "***".
    const QString mask = field->property("passwordCharacter").toString();
    return QString(text.size(), mask.isEmpty() ? QChar(0x2022) : mask.at(0));
}

// Stays null when no handler was there before install(), which selects the second path in the
// handler below.
QAccessible::UpdateHandler previousHandler = nullptr;

// Every accessibility event passes here: a password field's text changes go on masked.
void maskingUpdateHandler(QAccessibleEvent* event)
{
    // Owns the replacement until this function returns; the original event stays the caller's.
    const std::unique_ptr<QAccessibleEvent> masked = PasswordFieldAccessible::maskedTextEvent(event);
    QAccessibleEvent* out = masked ? masked.get() : event;
    if (previousHandler) {
        previousHandler(out);
        return;
    }
    // Hand it to the platform as Qt does without a handler.
    QAccessible::installUpdateHandler(nullptr);
    // With this handler still installed, the call would come straight back here and recurse
    // without end.
    QAccessible::updateAccessibility(out);
    QAccessible::installUpdateHandler(&maskingUpdateHandler);
}

}  // namespace

std::unique_ptr<QAccessibleEvent> PasswordFieldAccessible::maskedTextEvent(QAccessibleEvent* event)
{
    QObject* field = event ? event->object() : nullptr;
    if (!hidesText(field))
        return nullptr;
    // The type decides which event class the cast below may assume. Object and position are
    // carried over, so the change still lands at the right offset.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        return std::make_unique<QAccessibleTextInsertEvent>(field, inserted->changePosition(),
                                                           maskOf(field, inserted->textInserted()));
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        return std::make_unique<QAccessibleTextRemoveEvent>(field, removed->changePosition(),
                                                           maskOf(field, removed->textRemoved()));
    }
    // Replacing "ab" with "xyz" at position 4 goes out as two mask characters removed and three
    // inserted at 4.
    case QAccessible::TextUpdated: {
        auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        return std::make_unique<QAccessibleTextUpdateEvent>(field, updated->changePosition(),
                                                           maskOf(field, updated->textRemoved()),
                                                           maskOf(field, updated->textInserted()));
    }
    default:
        return nullptr;
    }
}

PasswordFieldAccessible::PasswordFieldAccessible(QQuickItem* item)
    : QAccessibleObject(item)
    , _item(item)
{
}

void PasswordFieldAccessible::install()
{
    static bool installed = false;
    // A second run would get maskingUpdateHandler back as the previous handler, and the handler
    // would then call itself forever.
    if (installed)
        return;
    installed = true;
    // Asked for every class of an object from the most derived one up; Qt Quick answers only for its
    // base item class, so this one is asked first for a text field whatever the order of installing.
    QAccessible::installFactory(&PasswordFieldAccessible::factory);
    // Qt Quick also tells the typed characters in its text-change events.
    previousHandler = QAccessible::installUpdateHandler(&maskingUpdateHandler);
}

QAccessibleInterface* PasswordFieldAccessible::factory(const QString& className, QObject* object)
{
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;  // answered at the most derived class, or not at all
    auto* item = qobject_cast<QQuickItem*>(object);
    // A QML type built on TextInput has a class name of its own, so the base is tested with
    // inherits(). A field without an Accessible is left to the other factories.
    if (!item || !item->inherits("QQuickTextInput") || !accessibleAttached(item))
        return nullptr;
    // Declaring the property is enough; its value may still be empty.
    const bool labelled = item->metaObject()->indexOfProperty("accessibleLabel") >= 0;
    if (!labelled && item->property("echoMode").toInt() == kEchoNormal)
        return nullptr;
    // Qt's accessibility cache takes ownership of the returned interface.
    return new PasswordFieldAccessible(item);
}

bool PasswordFieldAccessible::masked() const
{
    return item() && item()->property("echoMode").toInt() != kEchoNormal;
}

QString PasswordFieldAccessible::value() const
{
    if (!item())
        return QString();
    const QString typed = item()->property("text").toString();
    // A field that shows its text gives it out as it stands.
    if (!masked())
        return typed;
    if (item()->property("echoMode").toInt() == kEchoNoEcho)
        return QString();
    const QString mask = item()->property("passwordCharacter").toString();
    // One mask character per UTF-16 unit keeps the length equal to the real text, so the item's
    // cursor and selection offsets fit the masked string.
    return QString(typed.size(), mask.isEmpty() ? QChar(0x2022) : mask.at(0));
}

bool PasswordFieldAccessible::isValid() const
{
    return !_item.isNull();
}

QWindow* PasswordFieldAccessible::window() const
{
    return item() ? item()->window() : nullptr;
}

QAccessibleInterface* PasswordFieldAccessible::parent() const
{
    if (!item())
        return nullptr;
    QQuickWindow* window = item()->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    // Mirrors collectChildren() upwards: items without an Accessible, or with an ignored one, are
    // passed over, so parent and child links describe the same tree.
    for (QQuickItem* up = item()->parentItem(); up; up = up->parentItem()) {
        // Tested before the attached object, so the window itself stands as the parent and its
        // content item is not reported.
        if (up == content)
            return QAccessible::queryAccessibleInterface(window);
        const QObject* attached = accessibleAttached(up);
        if (attached && !ignored(attached)) {
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
    }
    // Reached when the item is in no window and no ancestor is accessible.
    return nullptr;
}

// Collected afresh on each call, so an index from indexOfChild() holds only until the item tree
// changes.
QList<QQuickItem*> PasswordFieldAccessible::childItems() const
{
    QList<QQuickItem*> items;
    if (item())
        collectChildren(item(), items);
    return items;
}

QAccessibleInterface* PasswordFieldAccessible::child(int index) const
{
    const QList<QQuickItem*> items = childItems();
    if (index < 0 || index >= items.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(items.at(index));
}

int PasswordFieldAccessible::childCount() const
{
    return static_cast<int>(childItems().size());
}

int PasswordFieldAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // An interface whose object is not a QQuickItem casts to null, which is not in the list, and
    // so gives -1 like any stranger.
    return static_cast<int>(childItems().indexOf(qobject_cast<QQuickItem*>(child->object())));
}

QString PasswordFieldAccessible::text(QAccessible::Text type) const
{
    if (!item())
        return QString();
    const QObject* attached = accessibleAttached(item());
    switch (type) {
    case QAccessible::Name: {
        // The field's label. Qt's own name of a password field is always empty.
        const QString label = item()->property("accessibleLabel").toString();
        // The first text that is not empty wins: an empty label with the name "PIN" gives "PIN",
        // and the placeholder serves only when both are empty.
        if (!label.isEmpty())
            return label;
        const QString name = attached ? attached->property("name").toString() : QString();
        if (!name.isEmpty())
            return name;
        return item()->property("placeholderText").toString();
    }
    case QAccessible::Description:
        return attached ? attached->property("description").toString() : QString();
    case QAccessible::Value:
        return value();
    default:
        return QString();
    }
}

void PasswordFieldAccessible::setText(QAccessible::Text type, const QString& text)
{
    // The new text goes to the item as given, even while masked; reading it back through value()
    // then gives the mask.
    if (type == QAccessible::Value && item() && !item()->property("readOnly").toBool())
        item()->setProperty("text", text);
}

QRect PasswordFieldAccessible::rect() const
{
    QQuickItem* field = item();
    if (!field || !field->window() || !field->isVisible() || qFuzzyIsNull(field->opacity()))
        return QRect();
    // Item to scene, then scene to screen. The position is rounded and the size truncated: scene
    // point (10.4, 20.6) in an unscaled window at (100, 50) gives (110, 71), and a width of 120.7
    // gives 120.
    const QPointF scene = field->mapToScene(QPointF(0, 0));
    const QPoint screen = field->window()->mapToGlobal(scene.toPoint());
    return QRect(screen, QSize(static_cast<int>(field->width()), static_cast<int>(field->height())));
}

QAccessible::Role PasswordFieldAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State PasswordFieldAccessible::state() const
{
    QAccessible::State state;
    QQuickItem* field = item();
    if (!field) {
        state.invisible = true;
        return state;
    }
    const bool readOnly = field->property("readOnly").toBool();
    // Follows the echo mode at the moment of asking, so a field whose password is shown loses this
    // flag and becomes selectable text.
    state.passwordEdit = masked();
    state.editable = !readOnly;
    state.readOnly = readOnly;
    state.selectableText = !masked();
    state.focusable = field->isEnabled();
    state.focused = field->hasActiveFocus();
    state.disabled = !field->isEnabled();
    state.invisible = !field->window() || !field->window()->isVisible() || !field->isVisible()
                      || qFuzzyIsNull(field->opacity());
    // Receives the flags set so far, so they must be filled in before this call.
    return LayerAccessible::stateAsMet(field, state);
}

void* PasswordFieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The caller gets a bare void* and treats it as the interface asked for. Each base sits at its
    // own address in the object, so the cast must come before the pointer loses its type.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return QAccessibleObject::interface_cast(type);
}

// --- text ---

void PasswordFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    // A text input has at most one selection, so any other index gives the empty range 0 to 0.
    if (selectionIndex == 0 && item()) {
        *startOffset = item()->property("selectionStart").toInt();
        *endOffset = item()->property("selectionEnd").toInt();
    } else {
        *startOffset = 0;
        *endOffset = 0;
    }
}

int PasswordFieldAccessible::selectionCount() const
{
    if (!item())
        return 0;
    // Equal ends mean a cursor with nothing selected.
    return item()->property("selectionStart").toInt() != item()->property("selectionEnd").toInt() ? 1 : 0;
}

// Requests to change the selection are ignored; selection() goes on reporting the item's own.
void PasswordFieldAccessible::addSelection(int, int) {}

void PasswordFieldAccessible::removeSelection(int) {}

void PasswordFieldAccessible::setSelection(int, int, int) {}

int PasswordFieldAccessible::cursorPosition() const
{
    return item() ? item()->property("cursorPosition").toInt() : 0;
}

void PasswordFieldAccessible::setCursorPosition(int position)
{
    if (item())
        item()->setProperty("cursorPosition", position);
}

QString PasswordFieldAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = value();
    const int size = static_cast<int>(shown.size());
    const int start = qBound(0, startOffset, size);
    // A negative end means the end of the text. With five characters, (-2, 3) gives the first
    // three, (2, -1) the last three, and (4, 2) nothing, because the end is raised to the start.
    const int end = endOffset < 0 ? size : qBound(start, endOffset, size);
    return shown.mid(start, end - start);
}

int PasswordFieldAccessible::characterCount() const
{
    // Zero in NoEcho mode, whatever has been typed.
    return static_cast<int>(value().size());
}

QRect PasswordFieldAccessible::characterRect(int) const
{
    return QRect();
}

int PasswordFieldAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

void PasswordFieldAccessible::scrollToSubstring(int, int) {}

// Reports the whole text as a single run without attributes, whatever the offset.
QString PasswordFieldAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

// --- actions ---

QStringList PasswordFieldAccessible::actionNames() const
{
    if (!LayerAccessible::reachable(item()))
        return {};
    return {QAccessibleActionInterface::setFocusAction()};
}

void PasswordFieldAccessible::doAction(const QString& actionName)
{
    // Checked again here, because the field may have become unreachable since the action names
    // were listed.
    if (LayerAccessible::reachable(item()) && actionName == QAccessibleActionInterface::setFocusAction())
        item()->forceActiveFocus();
}

QStringList PasswordFieldAccessible::keyBindingsForAction(const QString&) const
{
    return {};
}

}  // namespace app
