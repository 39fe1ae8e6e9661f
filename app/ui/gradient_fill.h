#pragma once

#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace app {

// Fills its box with a gradient of any number of evenly spaced colours: linear from the top-left to
// the bottom-right corner, within the box's rounded corners, or radial from the centre (radius half the
// box).
//
// The gradient is painted once into one picture the size of the box, which the scene graph draws; the
// picture is painted again only when the look or the size changes. A hidden fill (itself, a parent or
// its page) gives its picture back and paints it again when it shows.
class GradientFill : public QQuickItem {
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

    // Paints the fill into a box of the item's size at the painter's origin.
    void paint(QPainter* painter) const;
    // Whether the scene graph holds a picture of this fill (for tests).
    bool holdsPicture() const { return _holdsPicture; }

signals:
    void colorsChanged();
    void radialChanged();
    void radiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void repaint();

    QVariantList _colors;
    bool _radial = false;
    qreal _radius = 0;
    bool _lookDirty = true;
    bool _holdsPicture = false;
};

}  // namespace app
