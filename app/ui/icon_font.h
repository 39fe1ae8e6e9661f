#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace app {

// The Material Icons font of the module's resources, loaded once. QML draws an icon as a Text in
// `Icons.family` with the icon's code point (`Icons.close` and the other names below).
class IconFont : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Icons)
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(QString back MEMBER back CONSTANT)
    Q_PROPERTY(QString refresh MEMBER refresh CONSTANT)
    Q_PROPERTY(QString close MEMBER close CONSTANT)
    Q_PROPERTY(QString minimize MEMBER minimize CONSTANT)
    Q_PROPERTY(QString globe MEMBER globe CONSTANT)
    Q_PROPERTY(QString check MEMBER check CONSTANT)
    Q_PROPERTY(QString checkCircle MEMBER checkCircle CONSTANT)
    Q_PROPERTY(QString info MEMBER info CONSTANT)
    Q_PROPERTY(QString warning MEMBER warning CONSTANT)
    Q_PROPERTY(QString linkOff MEMBER linkOff CONSTANT)
    Q_PROPERTY(QString systemUpdate MEMBER systemUpdate CONSTANT)
    Q_PROPERTY(QString warningAmber MEMBER warningAmber CONSTANT)
    Q_PROPERTY(QString infoOutline MEMBER infoOutline CONSTANT)

public:
    static IconFont* create(QQmlEngine*, QJSEngine*);
    static IconFont& instance();

    // The family name; loads the font on first use (empty when it cannot be loaded).
    QString family() const;
    // A code point as the one-character text that draws it.
    Q_INVOKABLE static QString glyph(int codePoint);

    const QString back = glyph(0xE2EA);
    const QString refresh = glyph(0xE5D5);
    const QString close = glyph(0xE5CD);
    const QString minimize = glyph(0xE15B);
    const QString globe = glyph(0xE80B);
    const QString check = glyph(0xE5CA);
    const QString checkCircle = glyph(0xE86C);
    const QString info = glyph(0xE88E);
    const QString warning = glyph(0xE002);
    const QString linkOff = glyph(0xE16F);
    const QString systemUpdate = glyph(0xE62A);
    const QString warningAmber = glyph(0xF083);
    const QString infoOutline = glyph(0xE88F);

private:
    explicit IconFont(QObject* parent = nullptr);
};

}  // namespace app
