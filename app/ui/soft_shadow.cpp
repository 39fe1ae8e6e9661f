/*
 * Paints a box shadow by blurring a small rounded square once and stretching it over the box in
 * nine pieces. Property setters mark the picture stale and ask for a repaint; `updatePaintNode`
 * then rebuilds picture and texture if needed and places the pieces. A new size or vertical offset
 * only moves the pieces, so the costly blur runs again only for a new look or a new node.
 */
#include "ui/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace app {

namespace {

// One box-blur pass along rows (step 1) or columns (step `width`), with transparency beyond the edges.
void boxPass(std::vector<float>& alpha, int width, int height, int radius, bool alongRows)
{
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    const int step = alongRows ? 1 : width;
    // The divisor stays the full window width near the edges too, so pixels missing there count as
    // transparent.
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    // The pass writes into `alpha` in place, while the window still needs the unblurred values, so
    // each line is copied first.
    std::vector<float> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const int start = alongRows ? l * width : l;
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = alpha[static_cast<size_t>(start + i * step)];
        float sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            sum += line[static_cast<size_t>(i)];
        // The window sum slides instead of being added up anew, so the cost does not depend on the
        // radius. With radius 2, after pixel 5 is written pixel 8 enters and pixel 3 leaves.
        for (int i = 0; i < length; ++i) {
            alpha[static_cast<size_t>(start + i * step)] = sum * scale;
            const int entering = i + radius + 1;
            const int leaving = i - radius;
            if (entering < length)
                sum += line[static_cast<size_t>(entering)];
            if (leaving >= 0)
                sum -= line[static_cast<size_t>(leaving)];
        }
    }
}

}  // namespace

ShadowPicture makeShadowPicture(qreal cornerRadius, qreal blur, qreal spread, const QColor& color)
{
    // Three box passes of radius k blur like a Gaussian of deviation about k + 0.5; the last pixel they
    // touch is 3k beyond the shape, and one more keeps the picture's edge clear.
    const int passRadius = blur > 0 ? std::max(1, static_cast<int>(std::lround(blur * 0.57735))) : 0;
    // For blur 10 the pass radius is 6 and the reach 19. With corner radius 8 and no spread, the
    // outset is then 19, the border 19 + 19 + 1 = 39 and the side 79.
    const int reach = passRadius > 0 ? 3 * passRadius + 1 : 0;
    // A negative spread counts as zero. The corner radius grows along with the spread, which keeps
    // the grown outline parallel to the box.
    const int grow = std::max(0, static_cast<int>(std::lround(spread)));
    const int corner = std::max(0, static_cast<int>(std::lround(cornerRadius))) + grow;

    ShadowPicture picture;
    picture.outset = grow + reach;
    // The margin holds the blur outside the shape plus the larger of the corner and the blur's
    // inward reach, so the corner arc stays out of the stretched middle.
    picture.border = reach + std::max(corner, reach) + 1;
    const int side = 2 * picture.border + 1;

    QImage shape(side, side, QImage::Format_Alpha8);
    shape.fill(0);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(reach, reach, side - 2 * reach, side - 2 * reach), corner, corner);
    }
    std::vector<float> alpha(static_cast<size_t>(side) * static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        // Rows are fetched one by one because QImage pads them to 4 bytes: 79 pixels take 80
        // bytes.
        const uchar* row = shape.constScanLine(y);
        for (int x = 0; x < side; ++x)
            alpha[static_cast<size_t>(y * side + x)] = row[x] / 255.0f;
    }
    // Floats carry the values through all six passes without rounding to 8 bits in between. A pass
    // radius of 0 leaves the shape sharp.
    for (int pass = 0; passRadius > 0 && pass < 3; ++pass) {
        boxPass(alpha, side, side, passRadius, true);
        boxPass(alpha, side, side, passRadius, false);
    }

    picture.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The running sums can drift slightly outside 0 to 1 through float rounding.
            const float a = std::clamp(alpha[static_cast<size_t>(y * side + x)], 0.0f, 1.0f);
            // Coverage scales the colour's own alpha: 0.5 with alpha 64 gives 32.
            const int value = static_cast<int>(std::lround(a * color.alphaF() * 255));
            row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), value));
        }
    }
    return picture;
}

namespace {

// The nine stretched pieces of one shadow picture and the texture they share.
class ShadowNode final : public QSGNode {
public:
    // Owned here and not by a piece, since all nine draw from it.
    std::unique_ptr<QSGTexture> texture;
    ShadowPicture picture;
    std::array<QSGImageNode*, 9> pieces{};
};

// Splits [start, start + length) into a fixed margin, the stretching middle and a fixed margin; margins
// shrink evenly when the length cannot hold both.
std::array<qreal, 4> cuts(qreal start, qreal length, qreal margin)
{
    // A box 12 wide with outset 19 makes a length of 50; a margin of 39 then shrinks to 25 and the
    // middle has no width.
    const qreal m = std::min(margin, length / 2);
    return {start, start + m, start + length - m, start + length};
}

}  // namespace

SoftShadow::SoftShadow(QQuickItem* parent)
    : QQuickItem(parent)
{
    // Without this flag the scene graph does not call `updatePaintNode`.
    setFlag(ItemHasContents);
}

template <typename T>
void SoftShadow::change(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    _lookDirty = true;
    emit lookChanged();
    update();
}

void SoftShadow::setCornerRadius(qreal radius) { change(_cornerRadius, radius); }
void SoftShadow::setBlur(qreal blur) { change(_blur, blur); }
void SoftShadow::setSpread(qreal spread) { change(_spread, spread); }
void SoftShadow::setColor(const QColor& color) { change(_color, color); }

void SoftShadow::setVerticalOffset(qreal offset)
{
    // The offset is not part of the picture, so `_lookDirty` stays as it is.
    if (_verticalOffset == offset)
        return;
    _verticalOffset = offset;
    emit lookChanged();
    update();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move alone needs no repaint, as the pieces are placed in the item's own coordinates.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<ShadowNode*>(oldNode);
    if (width() <= 0 || height() <= 0 || _color.alpha() == 0) {
        delete node;
        // The picture and texture go with the node, so the next visible frame must make them
        // again.
        _lookDirty = true;
        return nullptr;
    }
    if (!node) {
        node = new ShadowNode;
        for (QSGImageNode*& piece : node->pieces) {
            piece = window()->createImageNode();
            piece->setOwnsTexture(false);
            piece->setFiltering(QSGTexture::Linear);
            node->appendChildNode(piece);
        }
        _lookDirty = true;
    }
    if (_lookDirty) {
        node->picture = makeShadowPicture(_cornerRadius, _blur, _spread, _color);
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(node->picture.image));
        // The pieces switch to the new texture before the assignment below frees the old one, so
        // none points at a deleted texture.
        for (QSGImageNode* piece : node->pieces)
            piece->setTexture(texture.get());
        node->texture = std::move(texture);
        _lookDirty = false;
    }

    const ShadowPicture& picture = node->picture;
    const qreal side = picture.image.width();
    const QRectF target = QRectF(0, _verticalOffset, width(), height())
                              .adjusted(-picture.outset, -picture.outset, picture.outset, picture.outset);
    const auto xs = cuts(target.x(), target.width(), picture.border);
    const auto ys = cuts(target.y(), target.height(), picture.border);
    // With side 79 and border 39 the cuts are 0, 39, 40 and 79: the middle is one pixel wide and
    // is what stretches.
    const auto sourceCuts = cuts(0, side, picture.border);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QSGImageNode* piece = node->pieces[static_cast<size_t>(row * 3 + column)];
            piece->setRect(QRectF(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1])));
            piece->setSourceRect(QRectF(QPointF(sourceCuts[column], sourceCuts[row]),
                QPointF(sourceCuts[column + 1], sourceCuts[row + 1])));
        }
    }
    return node;
}

}  // namespace app
