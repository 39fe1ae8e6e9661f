/*
 * Paints a gradient into an image with QPainter and hands it to the scene graph as a texture. The
 * setters, a resize and certain item changes go through repaint(), which marks the look as stale
 * and requests an update; updatePaintNode() later answers that request and calls paint() only if
 * the mark is set. Updates that leave the look alone reuse the node and its texture.
 */
#include "ui/gradient_fill.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace app {

GradientFill::GradientFill(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode() for the item.
    setFlag(ItemHasContents, true);
    setAntialiasing(true);
}

void GradientFill::setColors(const QVariantList& colors)
{
    if (_colors == colors)
        return;
    _colors = colors;
    emit colorsChanged();
    repaint();
}

void GradientFill::setRadial(bool radial)
{
    if (_radial == radial)
        return;
    _radial = radial;
    emit radialChanged();
    repaint();
}

void GradientFill::setRadius(qreal radius)
{
    if (_radius == radius)
        return;
    _radius = radius;
    emit radiusChanged();
    repaint();
}

void GradientFill::repaint()
{
    // update() alone would bring back the old texture; the mark is what makes updatePaintNode()
    // paint again.
    _lookDirty = true;
    update();
}

void GradientFill::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        repaint();
}

void GradientFill::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Shown or hidden (also through a parent): the next update makes or drops the picture.
    if (change == ItemVisibleHasChanged || change == ItemDevicePixelRatioHasChanged || change == ItemAntialiasingHasChanged)
        repaint();
    QQuickItem::itemChange(change, value);
}

void GradientFill::paint(QPainter* painter) const
{
    if (_colors.isEmpty())
        return;
    const QRectF box(0, 0, width(), height());
    QGradientStops stops;
    const qsizetype last = _colors.size() - 1;
    // Three colours land at 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by
    // zero, and fills the whole shape.
    for (qsizetype i = 0; i <= last; ++i)
        stops.append({last == 0 ? 0.0 : static_cast<qreal>(i) / last, _colors[i].value<QColor>()});
    if (_radial) {
        // In a box of 100 by 60 the radius is 30; from there to the ends of the ellipse the last
        // colour continues.
        QRadialGradient gradient(box.center(), std::min(box.width(), box.height()) / 2);
        gradient.setStops(stops);
        painter->setPen(Qt::NoPen);
        painter->setBrush(gradient);
        painter->drawEllipse(box);
    } else {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setStops(stops);
        if (_radius > 0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(gradient);
            painter->drawRoundedRect(box, _radius, _radius);
        } else {
            painter->fillRect(box, gradient);
        }
    }
}

// With a threaded render loop this runs on the render thread while the GUI thread is blocked,
// which is why it may read the item's members without a lock.
QSGNode* GradientFill::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(oldNode);
    // The box in whole pixels, as drawn; the picture has the window's pixel density.
    const QSize size(qRound(width()), qRound(height()));
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QSize pictureSize = size * ratio;
    if (!isVisible() || _colors.isEmpty() || size.isEmpty() || pictureSize.isEmpty()) {
        // The item must delete the old node itself before returning null. The mark stays set so
        // that the next node is painted, and leaving here on an empty size keeps the divisions
        // below away from zero.
        delete node;
        _holdsPicture = false;
        _lookDirty = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when it is deleted or given another one, so nothing here has
        // to keep track of it.
        node->setOwnsTexture(true);
        node->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
        // A new node has no texture yet, even when the look has not changed since the last one.
        _lookDirty = true;
    }
    if (_lookDirty) {
        QImage picture(pictureSize, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        if (antialiasing())
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // The scale comes from the rounded picture size, not from the ratio: 101 units at 1.25
        // make 126 pixels, so the factor is 126 / 101 and the box ends exactly at the picture's
        // edge.
        painter.scale(static_cast<qreal>(pictureSize.width()) / size.width(),
                      static_cast<qreal>(pictureSize.height()) / size.height());
        paint(&painter);
        // Painting must be finished before the image is turned into a texture.
        painter.end();
        // The texture takes the picture over; no copy stays here.
        node->setTexture(window()->createTextureFromImage(picture));
        _lookDirty = false;
        _holdsPicture = true;
    }
    node->setRect(QRectF(0, 0, size.width(), size.height()));
    return node;
}

}  // namespace app
