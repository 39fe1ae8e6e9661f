#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

// One image from a URL over the whole window, with zoom and a button that saves it into the picture
// album: the "Vemra" folder inside the user's pictures folder.
class ImagePreview : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImagePreviewModel)
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(bool isSaved READ isSaved NOTIFY changed)

public:
    static constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;

    explicit ImagePreview(QObject* parent = nullptr);

    // Shows the preview of the image over the window; resumes when it has closed.
    static QCoro::Task<> show(QString imageUrl);

    QString imageUrl() const { return _imageUrl; }
    void setImageUrl(const QString& url);
    bool isSaving() const { return _isSaving; }
    bool isSaved() const { return _isSaved; }

    // The save button: reacts only while neither saving nor saved.
    Q_INVOKABLE void startSave();
    QCoro::Task<> saveToAlbum();

    // The double tap's zoom target from the current largest scale and the tapped point: {scale, x, y}
    // of a transformation that scales by `scale` and then moves by (x, y). Back to the whole image
    // above 1.5, else 2.5 times around the point.
    Q_INVOKABLE static QVariantMap zoomTarget(double currentScale, double x, double y);
    // The album folder and the name a saved image gets.
    static QString albumFolder();
    static QString savedFileName(qint64 msecsSinceEpoch);

signals:
    void changed();

private:
    QString _imageUrl;
    bool _isSaving = false;
    bool _isSaved = false;
};

}  // namespace app
