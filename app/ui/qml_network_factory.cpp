#include "ui/qml_network_factory.h"

#include "platform/reply_limits.h"

#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QTimer>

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

void QmlNetworkFactory::install(QQmlEngine* engine)
{
    static QmlNetworkFactory factory;  // outlives every engine: the process ends before it goes
    QImageReader::setAllocationLimit(ReplyLimits::kDecodedImageMiB);
    if (engine)
        engine->setNetworkAccessManagerFactory(&factory);
}

}  // namespace app
