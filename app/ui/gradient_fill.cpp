#include "ui/gradient_fill.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace app {

GradientFill::GradientFill(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void GradientFill::setColors(const QVariantList& colors)
{
    if (_colors == colors)
        return;
    _colors = colors;
    emit colorsChanged();
    update();
}

void GradientFill::setRadial(bool radial)
{
    if (_radial == radial)
        return;
    _radial = radial;
    emit radialChanged();
    update();
}

void GradientFill::setRadius(qreal radius)
{
    if (_radius == radius)
        return;
    _radius = radius;
    emit radiusChanged();
    update();
}

void GradientFill::paint(QPainter* painter)
{
    if (_colors.isEmpty())
        return;
    const QRectF box(0, 0, width(), height());
    QGradientStops stops;
    const qsizetype last = _colors.size() - 1;
    for (qsizetype i = 0; i <= last; ++i)
        stops.append({last == 0 ? 0.0 : static_cast<qreal>(i) / last, _colors[i].value<QColor>()});
    if (_radial) {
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

}  // namespace app
