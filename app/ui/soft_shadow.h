#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace app {

// A blurred rounded rectangle, made once per look and stretched over boxes of any size.
struct ShadowPicture {
    QImage image;    // square, premultiplied; its middle row and column are the ones that stretch
    int outset = 0;  // how far the shadow reaches beyond the box that casts it
    int border = 0;  // the fixed margin, in picture pixels, around the stretching middle
};

// The shadow of a box with the given corner radius: grown by `spread` pixels, blurred like a Gaussian
// of deviation 0.577 · blur + 0.5 (how design tools read a blur radius), in `color`.
ShadowPicture makeShadowPicture(qreal cornerRadius, qreal blur, qreal spread, const QColor& color);

// The soft shadow (or glow) of a rounded box the size of this item, drawn outside the item as far as
// the blur reaches. Put it before the box it belongs to. It draws the same on every scene graph
// renderer, the software one included, and costs one small texture.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY lookChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY lookChanged)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(qreal verticalOffset READ verticalOffset WRITE setVerticalOffset NOTIFY lookChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    qreal cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(qreal radius);
    qreal blur() const { return _blur; }
    void setBlur(qreal blur);
    qreal spread() const { return _spread; }
    void setSpread(qreal spread);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    qreal verticalOffset() const { return _verticalOffset; }
    void setVerticalOffset(qreal offset);

signals:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    template <typename T>
    void change(T& field, const T& value);

    qreal _cornerRadius = 0;
    qreal _blur = 0;
    qreal _spread = 0;
    QColor _color = QColor(0, 0, 0, 64);
    qreal _verticalOffset = 0;
    bool _lookDirty = true;
};

}  // namespace app
