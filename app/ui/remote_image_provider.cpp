#include "ui/remote_image_provider.h"

#include "ui/picture_budget.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace app {

namespace {

const QString kCover = QStringLiteral("cover");
const QString kFit = QStringLiteral("fit");

// The one thread beside the GUI thread that reads the pictures' headers and decodes them, one after
// another: what a decoding needs for a moment (a whole picture before it is scaled) is needed once at a
// time. Never freed: the process ends with it.
QThreadPool& decodingThread()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool();
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// Runs `work` on the GUI thread, later. The application object outlives every picture.
void onGuiThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The largest screen in device pixels: no picture is decoded larger than that.
QSize largestScreen()
{
    QSize largest;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QSize size = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
        largest = largest.expandedTo(size);
    }
    return largest.isEmpty() ? QSize(1920, 1080) : largest;
}

// What the header of a picture tells before it is decoded.
struct Header {
    QSize size;
    int bytesPerPixel = 4;
    // JPEG is decoded at 1/2, 1/4 or 1/8 of its size and then scaled; every other format (PNG too, which
    // takes a scaled size all the same) is decoded whole, then scaled.
    bool scalesWhileDecoding = false;
    QString error;
};

Header readHeader(const QByteArray& body)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    Header header;
    const QByteArray format = reader.format();
    // Vector pictures do not come this way (the network manager refuses them); a body that still names
    // itself one is not drawn here either.
    if (format.isEmpty() || format.startsWith("svg")) {
        header.error = QStringLiteral("不支持的图片格式");
        return header;
    }
    header.size = reader.size();
    if (!header.size.isValid() || header.size.isEmpty()) {
        header.error = QStringLiteral("无法读取图片尺寸");
        return header;
    }
    if (const QImage::Format decoded = reader.imageFormat(); decoded != QImage::Format_Invalid)
        header.bytesPerPixel = std::max(1, int(QImage::toPixelFormat(decoded).bitsPerPixel() / 8));
    header.scalesWhileDecoding = format == "jpeg" || format == "jpg";
    return header;
}

// The picture at `target`, in the pixel format that the scene graph takes as it is.
QImage decode(const QByteArray& body, QSize original, QSize target, QString* error)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (target != original)
        reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image)) {
        *error = reader.errorString();
        return {};
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

// The texture factory of a decoded picture that holds the picture's share of the budget: the engine
// keeps it as long as anything shows the picture (or its cache keeps it), and gives the share back when
// it deletes it.
class BudgetedTextureFactory : public QQuickTextureFactory {
public:
    BudgetedTextureFactory(const QImage& image, std::shared_ptr<PictureBudget::Share> share)
        : _inner(QQuickTextureFactory::textureFactoryForImage(image))
        , _share(std::move(share))
    {
    }

    QSGTexture* createTexture(QQuickWindow* window) const override { return _inner->createTexture(window); }
    QSize textureSize() const override { return _inner->textureSize(); }
    int textureByteCount() const override { return _inner->textureByteCount(); }
    QImage image() const override { return _inner->image(); }

private:
    std::unique_ptr<QQuickTextureFactory> _inner;
    std::shared_ptr<PictureBudget::Share> _share;
};

}  // namespace

// One picture that an Image asked for. Made on the engine's picture thread and moved to the GUI thread,
// where everything of it happens; the engine reads its outcome once it has finished, and cancels it from
// its own thread.
class RemoteImageResponse : public QQuickImageResponse {
public:
    RemoteImageResponse(QUrl url, QSize requested, bool cover)
        : url(std::move(url))
        , requested(requested)
        , cover(cover)
    {
    }

    QQuickTextureFactory* textureFactory() const override { return _factory.release(); }
    QString errorString() const override { return _error; }
    void cancel() override
    {
        QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("已取消")); }, Qt::QueuedConnection);
    }

    bool done() const { return _done; }
    void succeed(std::unique_ptr<QQuickTextureFactory> factory)
    {
        if (_done)
            return;
        _factory = std::move(factory);
        end();
    }
    void fail(const QString& error)
    {
        if (_done)
            return;
        _error = error.isEmpty() ? QStringLiteral("图片加载失败") : error;
        end();
    }

    const QUrl url;
    const QSize requested;
    const bool cover;
    QSize screen;
    // Called once when the picture has its outcome: the loader takes back its download place.
    std::function<void()> ended;
    // Whether nobody will delete the response once it has finished (the engine has gone).
    std::function<bool()> orphaned;
    QPointer<QNetworkReply> reply;

private:
    void end()
    {
        _done = true;
        if (reply)
            reply->abort();
        if (auto callback = std::exchange(ended, nullptr))
            callback();
        emit finished();
        // The engine deletes a response once it has read it; after the engine has gone nobody reads it.
        if (orphaned && orphaned())
            deleteLater();
    }

    bool _done = false;
    QString _error;
    mutable std::unique_ptr<QQuickTextureFactory> _factory;
};

// The downloads and the decoding of one engine's pictures, on the GUI thread.
class RemotePictureLoader : public QObject {
public:
    RemotePictureLoader(QQmlNetworkAccessManagerFactory* factory, QQmlEngine* engine)
        : _factory(factory)
    {
        if (engine) {
            moveToThread(engine->thread());
            connect(engine, &QObject::destroyed, this, [this] { _engineGone = true; });
        }
    }

    void start(RemoteImageResponse* response)
    {
        const QString scheme = response->url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            response->fail(QStringLiteral("不支持的地址"));
            return;
        }
        response->screen = largestScreen();
        QPointer<RemotePictureLoader> self(this);
        response->orphaned = [self] { return !self || self->_engineGone; };
        _waiting.append(response);
        pump();
    }

private:
    QNetworkAccessManager* manager()
    {
        if (!_manager)
            _manager = _factory->create(this);
        return _manager;
    }

    // Starts waiting downloads while fewer than kConcurrentDownloads pictures hold a place: a picture
    // keeps its place (and its downloaded bytes) until it is decoded, failed or cancelled.
    void pump()
    {
        while (_active < RemoteImageProvider::kConcurrentDownloads && !_waiting.isEmpty()) {
            QPointer<RemoteImageResponse> response = _waiting.takeFirst();
            if (!response || response->done())
                continue;
            ++_active;
            QPointer<RemotePictureLoader> self(this);
            response->ended = [self] {
                if (!self)
                    return;
                --self->_active;
                QMetaObject::invokeMethod(self, [self] {
                    if (self)
                        self->pump();
                }, Qt::QueuedConnection);
            };
            fetch(response);
        }
    }

    void fetch(QPointer<RemoteImageResponse> response)
    {
        QNetworkRequest request(response->url);
        QNetworkReply* reply = manager()->get(request);
        response->reply = reply;
        connect(reply, &QNetworkReply::finished, this, [this, response, reply] {
            reply->deleteLater();
            if (!response || response->done())
                return;
            if (reply->error() != QNetworkReply::NoError) {
                response->fail(reply->errorString());
                return;
            }
            readHeaderOf(response, reply->readAll());
        });
    }

    void readHeaderOf(QPointer<RemoteImageResponse> response, QByteArray body)
    {
        decodingThread().start([response, body] {
            Header header = readHeader(body);
            onGuiThread([response, body, header = std::move(header)] {
                if (!response || response->done())
                    return;
                if (!header.error.isEmpty()) {
                    response->fail(header.error);
                    return;
                }
                reserveAndDecode(response, body, header);
            });
        });
    }

    static void reserveAndDecode(QPointer<RemoteImageResponse> response, QByteArray body, const Header& header)
    {
        const QSize original = header.size;
        const qint64 whole = qint64(original.width()) * original.height() * header.bytesPerPixel;
        if (whole > qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
            response->fail(QStringLiteral("图片过大"));
            return;
        }
        const QSize target = RemoteImageProvider::decodedSize(original, response->requested, response->cover, response->screen);
        const qint64 kept = qint64(target.width()) * target.height() * 4;
        // While it decodes: the picture as read (whole, unless the format scales while decoding), the
        // scaled picture and its copy in the scene graph's pixel format.
        const qint64 read = header.scalesWhileDecoding ? std::min(whole, std::max(4 * kept, whole / 64)) : whole;
        const qint64 needed = read + 2 * kept;
        PictureBudget::instance().whenAvailable(
            needed, response,
            [response, body, original, target](PictureBudget::Share granted) {
                if (!response || response->done())
                    return;  // cancelled while it waited: the share goes back at once
                auto share = std::make_shared<PictureBudget::Share>(std::move(granted));
                decodingThread().start([response, body, original, target, share] {
                    QString error;
                    const QImage image = decode(body, original, target, &error);
                    if (!image.isNull())
                        share->shrinkTo(image.sizeInBytes());
                    onGuiThread([response, image, error, share] {
                        if (!response || response->done())
                            return;
                        if (image.isNull()) {
                            response->fail(error);
                            return;
                        }
                        response->succeed(std::make_unique<BudgetedTextureFactory>(image, share));
                    });
                });
            },
            [response] {
                if (response)
                    response->fail(QStringLiteral("图片过大"));
            });
    }

    QQmlNetworkAccessManagerFactory* _factory = nullptr;
    QNetworkAccessManager* _manager = nullptr;
    QList<QPointer<RemoteImageResponse>> _waiting;
    int _active = 0;
    bool _engineGone = false;
};

RemoteImageProvider::RemoteImageProvider(QQmlNetworkAccessManagerFactory* factory, QQmlEngine* engine)
    : _loader(new RemotePictureLoader(factory, engine))
{
}

RemoteImageProvider::~RemoteImageProvider()
{
    delete _loader;
}

QQuickImageResponse* RemoteImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString mode = id.left(slash);
    const QByteArray encoded = slash < 0 ? QByteArray() : id.mid(slash + 1).toLatin1();
    const QUrl url(QString::fromUtf8(
        QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    auto* response = new RemoteImageResponse(url, requestedSize, mode == kCover);
    response->moveToThread(_loader->thread());
    QMetaObject::invokeMethod(_loader, [loader = _loader, response] { loader->start(response); }, Qt::QueuedConnection);
    return response;
}

QUrl RemoteImageProvider::address(const QUrl& source, bool cover)
{
    // The module's own data: pictures are an Image's; any address but http and https reaches the
    // provider only to be refused, so that no local file is read for a picture from outside.
    if (source.isEmpty() || source.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return source;
    const QByteArray encoded =
        source.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://remote/%1/%2").arg(cover ? kCover : kFit, QString::fromLatin1(encoded)));
}

QSize RemoteImageProvider::decodedSize(QSize original, QSize requested, bool cover, QSize screen)
{
    if (original.isEmpty())
        return original;
    const double width = original.width();
    const double height = original.height();
    double scale = 1;
    if (requested.width() > 0 && requested.height() > 0) {
        const double across = requested.width() / width;
        const double down = requested.height() / height;
        scale = cover ? std::max(across, down) : std::min(across, down);
    } else if (requested.width() > 0) {
        scale = requested.width() / width;
    } else if (requested.height() > 0) {
        scale = requested.height() / height;
    } else if (!screen.isEmpty()) {
        scale = std::min(screen.width() / width, screen.height() / height);
    }
    // Never larger than the picture, and no side longer than the screen's longer side.
    if (!screen.isEmpty()) {
        const double side = std::max(screen.width(), screen.height());
        scale = std::min({scale, side / width, side / height});
    }
    scale = std::min(scale, 1.0);
    const auto side = [scale](double length) { return std::max(1, int(std::ceil(length * scale - 1e-6))); };
    return QSize(side(width), side(height));
}

}  // namespace app
