/*
 * Downloads a picture, saves it into the album folder, and gives the view its saving state and
 * zoom arithmetic. show() opens the QML page; startSave() filters the taps and starts
 * saveToAlbum(), which downloads into memory, writes a temporary file and copies that to the
 * album. The flags _isSaving and _isSaved steer the button, and changed() announces both. The
 * preview may be destroyed during the download, so the coroutine touches its members afterwards
 * only behind a QPointer test.
 */
#include "image_preview.h"

#include "log/log.h"
#include "platform/bounded_get.h"
#include "platform/clock.h"
#include "platform/standard_paths.h"
#include "ui/dialog_service.h"
#include "ui/toast_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

#include <stdexcept>
#include <utility>

namespace app {

namespace {

constexpr std::chrono::seconds kDownloadTimeout{30};
// The snack bar of a failed save.
constexpr QRgb kFailureColor = 0xFFF44336;

// The image's bytes: one bounded GET (http and https only). Throws with the reason.
QCoro::Task<QByteArray> download(QString url)
{
    BoundedGetReply reply;
    try {
        reply = co_await boundedGet(std::move(url), kDownloadTimeout, ImagePreview::kMaxImageBytes);
    } catch (const BoundedGetError& error) {
        switch (error.kind) {
        case BoundedGetError::Kind::timedOut:
            throw std::runtime_error("下载超时");
        case BoundedGetError::Kind::tooLarge:
            throw std::runtime_error("图片过大");
        case BoundedGetError::Kind::unsupportedUrl:
            throw;
        // This case leaves the switch with reply still default-constructed, so the status test
        // below decides the outcome.
        case BoundedGetError::Kind::noReply:
            break;
        }
    }
    // The body of an error page must not end up as a picture: a 404 throws "下载失败 (404)" here and
    // its body is dropped.
    if (reply.status < 200 || reply.status >= 300)
        throw std::runtime_error(QStringLiteral("下载失败 (%1)").arg(reply.status).toStdString());
    co_return reply.body;
}

}  // namespace

ImagePreview::ImagePreview(QObject* parent)
    : QObject(parent)
{
}

QCoro::Task<> ImagePreview::show(QString imageUrl)
{
    // A layer over the whole window, above the dialog that opened it; it closes with its close button,
    // a single tap or a back press.
    DialogRequest request;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Home/ImagePreview.qml"));
    request.properties = {{QStringLiteral("imageUrl"), imageUrl}};
    request.fullWindow = true;
    co_await DialogService::instance().open(std::move(request));
}

void ImagePreview::setImageUrl(const QString& url)
{
    if (url == _imageUrl)
        return;
    _imageUrl = url;
    emit changed();
}

void ImagePreview::startSave()
{
    // _isSaved also blocks a second save after a success; saveToAlbum() itself tests only
    // _isSaving, so a direct caller can save again.
    if (_isSaving || _isSaved)
        return;
    saveToAlbum();  // runs on its own; it checks that the preview still exists after the wait
}

QString ImagePreview::albumFolder()
{
    return StandardPaths::pictures() + QStringLiteral("/Vemra");
}

QString ImagePreview::savedFileName(qint64 msecsSinceEpoch)
{
    return QStringLiteral("chat_image_%1.jpg").arg(msecsSinceEpoch);
}

QCoro::Task<> ImagePreview::saveToAlbum()
{
    if (_isSaving)
        co_return;
    // Becomes null if the preview is destroyed during the download. The file work still goes on to
    // its end then; only the state changes and the messages to the user are skipped.
    QPointer<ImagePreview> self(this);
    _isSaving = true;
    emit changed();
    QString temporary;
    try {
        const QByteArray bytes = co_await download(_imageUrl);
        const QString name = savedFileName(Clock::instance().nowMs());
        temporary = StandardPaths::temporary() + QLatin1Char('/') + name;
        QFile file(temporary);
        // A short write, as on a full disk, counts as a failure. The flush forces buffered data
        // out, so that a late write error shows here and not unnoticed in close().
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        file.close();
        const QString album = albumFolder();
        if (!QDir().mkpath(album))
            throw std::runtime_error("无法创建相册文件夹");
        const QString target = album + QLatin1Char('/') + name;
        // QFile::copy does not overwrite, so a file of the same name has to go first.
        QFile::remove(target);
        if (!QFile::copy(temporary, target))
            throw std::runtime_error("无法写入相册");
        QFile::remove(temporary);
        // An empty path tells the catch block that there is no temporary file left to remove.
        temporary.clear();
        if (self) {
            _isSaved = true;
            emit changed();
            ToastService::instance().showSuccess(QStringLiteral("图片已保存到相册"));
        }
    } catch (const std::exception& error) {
        logLine(u"ImagePreview", QStringLiteral("保存失败: ") + QString::fromUtf8(error.what()));
        // Nothing of a failed save stays behind.
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        if (self)
            SnackBarService::instance().show(QStringLiteral("保存失败，请检查存储权限后重试"), QColor(kFailureColor));
    }
    if (self) {
        // Reached after success and failure alike: a failed save can be tried again, while
        // _isSaved keeps the button inactive after a good one.
        _isSaving = false;
        emit changed();
    }
}

QVariantMap ImagePreview::zoomTarget(double currentScale, double x, double y)
{
    if (currentScale > 1.5)
        return {{QStringLiteral("scale"), 1.0}, {QStringLiteral("x"), 0.0}, {QStringLiteral("y"), 0.0}};
    // Scaling by 2.5 carries the tapped point from x to 2.5x, and the move by -1.5x brings it back
    // under the finger: for x = 100, 250 - 150 = 100.
    return {{QStringLiteral("scale"), 2.5}, {QStringLiteral("x"), -1.5 * x}, {QStringLiteral("y"), -1.5 * y}};
}

}  // namespace app
