#include "ui/qml_network_factory.h"

#include "platform/reply_limits.h"
#include "ui/remote_image_provider.h"

#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QTimer>

#include <memory>

namespace app {

namespace {

// The answer to a request of a scheme that is not fetched: it fails once its receiver is connected.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        QNetworkReply::open(QIODevice::ReadOnly);
        setError(ProtocolUnknownError, QStringLiteral("不支持的地址"));
        setFinished(true);
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit errorOccurred(ProtocolUnknownError);
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// Whether the first bytes of a body are a vector picture (SVG, or SVG compressed with gzip) rather than
// a raster one. No raster format starts with "<" or with gzip's mark; byte-order marks, NUL bytes of a
// UTF-16 text and white space before the "<" are skipped, as Qt's own SVG reader skips them.
bool looksLikeVectorPicture(QByteArrayView head)
{
    if (head.size() >= 2 && quint8(head.at(0)) == 0x1f && quint8(head.at(1)) == 0x8b)
        return true;
    for (const char c : head) {
        const auto byte = quint8(c);
        if (byte == 0 || byte == 0xef || byte == 0xbb || byte == 0xbf || byte == 0xfe || byte == 0xff || byte == ' '
            || (byte >= '\t' && byte <= '\r'))
            continue;
        return c == '<';
    }
    return false;
}

// Refuses a picture from the web that is a vector picture: an SVG of a few KB can keep the picture
// loader, one thread for every picture, drawing for minutes (every element drawn over the whole
// picture). The module's own SVG pictures and the quick links' SVG markup (a data:
// address, drawn at its small icon size) do not come this way.
void refuseVectorPictures(QNetworkReply* reply)
{
    auto decided = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, decided] {
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        if (!*decided && type.startsWith(QLatin1String("image/svg"))) {
            *decided = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, decided] {
        if (*decided)
            return;
        constexpr qint64 kHead = 64;  // what Qt's SVG reader looks at
        const QByteArray head = reply->peek(kHead);
        if (looksLikeVectorPicture(head)) {
            *decided = true;
            reply->abort();
        } else if (head.size() >= kHead) {
            *decided = true;
        }
    });
}

class BoundedNetworkManager : public QNetworkAccessManager {
public:
    BoundedNetworkManager(qint64 maxBytes, std::chrono::milliseconds deadline, QObject* parent)
        : QNetworkAccessManager(parent)
        , _maxBytes(maxBytes)
        , _deadline(deadline)
    {
    }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& original, QIODevice* outgoing) override
    {
        const QString scheme = original.url().scheme().toLower();
        // A data: picture is the module's own (the card shop's captcha); its bytes are already here.
        if (scheme == QLatin1String("data"))
            return QNetworkAccessManager::createRequest(operation, original, outgoing);
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return new RefusedReply(operation, original, this);
        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoing);
        ReplyLimits::guardUnreadReplySize(reply, _maxBytes);
        refuseVectorPictures(reply);
        auto* deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
        connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(_deadline);
        return reply;
    }

private:
    const qint64 _maxBytes;
    const std::chrono::milliseconds _deadline;
};

}  // namespace

QmlNetworkFactory::QmlNetworkFactory(qint64 maxBytes, std::chrono::milliseconds deadline)
    : _maxBytes(maxBytes)
    , _deadline(deadline)
{
}

QNetworkAccessManager* QmlNetworkFactory::create(QObject* parent)
{
    return new BoundedNetworkManager(_maxBytes, _deadline, parent);
}

void QmlNetworkFactory::attach(QQmlEngine* engine)
{
    engine->setNetworkAccessManagerFactory(this);
    engine->addImageProvider(QStringLiteral("remote"), new RemoteImageProvider(this, engine));
}

void QmlNetworkFactory::install(QQmlEngine* engine)
{
    static QmlNetworkFactory factory;  // outlives every engine: the process ends before it goes
    QImageReader::setAllocationLimit(ReplyLimits::kDecodedImageMiB);
    if (engine)
        factory.attach(engine);
}

}  // namespace app
