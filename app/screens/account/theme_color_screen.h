#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The page "自定义主题颜色": one colour picked on a saturation/value area with a hue slider, or typed
// as six hexadecimal digits, and applied. It changes no setting itself: it closes with the chosen
// colour as its result, which the theme picker sheet that opened it applies (ThemePicker::colorPage).
class ThemeColorScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ThemeColorScreenModel)
    // The colour to start with; setting it resets the colour and the field.
    Q_PROPERTY(QColor initialColor READ initialColor WRITE setInitialColor NOTIFY initialColorChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    // The text of the hexadecimal field, as typed.
    Q_PROPERTY(QString hexText READ hexText WRITE setHexText NOTIFY hexTextChanged)
    // The colour's place in the picker: hue 0..1 (kept for greys, which have none), saturation and
    // value 0..1.
    Q_PROPERTY(qreal hue READ hue NOTIFY colorChanged)
    Q_PROPERTY(qreal saturation READ saturation NOTIFY colorChanged)
    Q_PROPERTY(qreal value READ value NOTIFY colorChanged)

public:
    explicit ThemeColorScreen(QObject* parent = nullptr);

    // Six hexadecimal digits after every "#" is removed, case ignored: the opaque colour; else none.
    static std::optional<QColor> parseHex(const QString& text);
    // The red, green and blue components as six capital hexadecimal digits, without "#" or alpha.
    static QString colorToHex(const QColor& color);

    QColor initialColor() const { return _initialColor; }
    void setInitialColor(const QColor& color);
    QColor color() const { return _color; }
    QString hexText() const { return _hexText; }
    // A typed text: the colour follows when the text names one; the text stays as typed.
    void setHexText(const QString& text);
    qreal hue() const { return _hue; }
    qreal saturation() const;
    qreal value() const;

    // The picker moved: the colour becomes the picked one and the field shows its digits.
    Q_INVOKABLE void pickHsv(qreal hue, qreal saturation, qreal value);
    // "应用颜色": closes the page with the colour as its result.
    Q_INVOKABLE void applyColor();

signals:
    void initialColorChanged();
    void colorChanged();
    void hexTextChanged();

private:
    void setColor(const QColor& color);

    QColor _initialColor = QColor(0xFF4ADE80);
    QColor _color = QColor(0xFF4ADE80);
    QString _hexText = QStringLiteral("4ADE80");
    qreal _hue = 0;
};

}  // namespace app
