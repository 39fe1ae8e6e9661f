#pragma once

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace app {

// Fills its box with a gradient of any number of evenly spaced colours: linear from the top-left to
// the bottom-right corner, within the box's rounded corners, or radial from the centre (radius half the
// box).
class GradientFill : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY colorsChanged)
    Q_PROPERTY(bool radial READ radial WRITE setRadial NOTIFY radialChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit GradientFill(QQuickItem* parent = nullptr);

    QVariantList colors() const { return _colors; }
    void setColors(const QVariantList& colors);
    bool radial() const { return _radial; }
    void setRadial(bool radial);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

signals:
    void colorsChanged();
    void radialChanged();
    void radiusChanged();

private:
    QVariantList _colors;
    bool _radial = false;
    qreal _radius = 0;
};

}  // namespace app
