#pragma once

#include <QAccessibleObject>
#include <QAccessible>
#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace app {

// What assistive technology sees of a text field that hides what is typed (echo mode Password): a
// password text whose value is masked and whose name is its label.
//
// Qt Quick's own description of a text field hands the typed text out in clear and drops the field's
// accessible name once the field is a password field. This one replaces it for every text field that
// hides its text when it is first asked for, and for every field that names itself through a
// declared property `accessibleLabel` (so a field whose password can be shown keeps this description
// while it is shown). While a field shows its text, it is described as a plain editable text.
class PasswordFieldAccessible : public QAccessibleObject,
                                public QAccessibleTextInterface,
                                public QAccessibleActionInterface {
public:
    explicit PasswordFieldAccessible(QQuickItem* item);

    // The description Qt asks for; installed once by registerQmlModules.
    static void install();
    // The factory: this description for the fields named above, none for anything else.
    static QAccessibleInterface* factory(const QString& className, QObject* object);
    // A text change of a field that hides its text, as it is told to assistive technology: the same
    // change with every character masked. None for any other event (it goes out unchanged).
    static std::unique_ptr<QAccessibleEvent> maskedTextEvent(QAccessibleEvent* event);

    // The field hides what is typed.
    bool masked() const;
    // The text as given out: the password character once per typed character while masked.
    QString value() const;

    // QAccessibleInterface
    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // QAccessibleActionInterface
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QQuickItem* item() const { return _item.data(); }
    QList<QQuickItem*> childItems() const;

    QPointer<QQuickItem> _item;
};

}  // namespace app
