#include "config/config_http_request.h"

#include "platform/network.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace app {

QCoro::Task<ConfigHttpReply> ConfigHttpReply::send(QByteArray method, QString url, std::chrono::milliseconds timeout)
{
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw ConfigRequestError("无效的 URL: " + url.toStdString());

    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = method == "HEAD" ? networkManager().head(request)
                                            : networkManager().sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeout);
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished();
    timer.stop();

    if (timedOut)
        throw ConfigRequestError("请求超时 (" + std::to_string(timeout.count()) + "ms)");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0)
        throw ConfigRequestError(reply->errorString().toStdString());

    ConfigHttpReply result;
    result.status = status.toInt();
    result.body = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
    co_return result;
}

QString ConfigHttpReply::decodeBody(const QByteArray& body, const QString& contentType)
{
    const QStringList parts = contentType.split(QLatin1Char(';'));
    const QString mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        if (!part.startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            continue;
        QString charset = part.mid(8).trimmed();
        if (charset.size() >= 2 && charset.startsWith(QLatin1Char('"')) && charset.endsWith(QLatin1Char('"')))
            charset = charset.mid(1, charset.size() - 2);
        QStringDecoder decoder(charset.toUtf8().constData());
        if (decoder.isValid())
            return decoder.decode(body);
        break;
    }
    if (mime == QLatin1String("application/json"))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

}  // namespace app
