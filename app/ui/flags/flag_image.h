#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// Draws a flag picture (SVG) clipped to a circle, scaled to cover its box. Pictures are rendered once
// per address and size and kept for the process, as node lists rebuild their rows often. `ready` tells
// whether there is a picture to show.
class FlagImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit FlagImage(QQuickItem* parent = nullptr);

    QUrl source() const { return _source; }
    void setSource(const QUrl& source);
    bool ready() const { return !_picture.isNull(); }

    void paint(QPainter* painter) override;

    // The picture at this address rendered at a pixel size, clipped to a circle; null when it cannot be read.
    static QImage roundPicture(const QUrl& source, int pixelSize);

signals:
    void sourceChanged();
    void readyChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();

    QUrl _source;
    QImage _picture;
};

}  // namespace app
