/*
 * Turns the address of an SVG into a round image and draws it in a Qt Quick item. A changed source
 * or size leads to reload(), which gets an image from roundPicture() and schedules a repaint;
 * paint() then only copies that image into the box. The rendered images live in one static table
 * shared by the items, so rows that show the same flag at the same size render it once.
 */
#include "ui/flags/flag_image.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>

namespace app {

FlagImage::FlagImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void FlagImage::setSource(const QUrl& source)
{
    if (_source == source)
        return;
    _source = source;
    emit sourceChanged();
    reload();
}

void FlagImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        reload();
}

void FlagImage::reload()
{
    // Taken before _picture is replaced, because ready() reads _picture; readyChanged is then
    // emitted only on a real change.
    const bool wasReady = ready();
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The shorter side in device pixels, rounded up: 17 by 20 at ratio 1.25 gives 21.25, so 22.
    const int pixels = static_cast<int>(std::ceil(std::min(width(), height()) * ratio));
    _picture = (_source.isEmpty() || pixels <= 0) ? QImage() : roundPicture(_source, pixels);
    if (wasReady != ready())
        emit readyChanged();
    update();
}

QImage FlagImage::roundPicture(const QUrl& source, int pixelSize)
{
    static QHash<QString, QImage> cache;
    const QString key = source.toString() + QLatin1Char('@') + QString::number(pixelSize);
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;

    // QSvgRenderer wants a file name, not a URL: qrc:/a/b.svg becomes :/a/b.svg.
    const QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
    QSvgRenderer renderer(path);
    QImage image;
    if (renderer.isValid()) {
        image = QImage(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, pixelSize, pixelSize));
        painter.setClipPath(circle);
        // Cover the square: scale the picture's shorter side to the box and centre it.
        const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(pixelSize, pixelSize) : QSizeF(renderer.defaultSize());
        // A 60 by 40 picture in 20 pixels gets scale 0.5 and is drawn 30 by 20 from x = -5, so 5
        // pixels fall outside on either side.
        const qreal scale = pixelSize / std::min(natural.width(), natural.height());
        const QSizeF drawn = natural * scale;
        renderer.render(&painter, QRectF((pixelSize - drawn.width()) / 2, (pixelSize - drawn.height()) / 2,
                                         drawn.width(), drawn.height()));
    }
    cache.insert(key, image);  // a picture that cannot be read is remembered too
    return image;
}

void FlagImage::paint(QPainter* painter)
{
    if (_picture.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), _picture);
}

}  // namespace app
