/*
 * Sends one HEAD or GET request and returns its status and decoded body. The steps are URL check,
 * request, size guard and timer, wait, then the failure checks before the body is taken. The timer
 * and the size guard work on the reply itself, and the coroutine reads what they recorded once the
 * reply has finished.
 */
#include "config/config_http_request.h"

#include "config/config.h"
#include "platform/network.h"
#include "platform/reply_limits.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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
    // Bypasses the network cache so that the answer comes from the server.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A method other than the exact text "HEAD" is sent as GET.
    QNetworkReply* reply = method == "HEAD" ? networkManager().head(request)
                                            : networkManager().get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    const auto size = ReplyLimits::guardReplySize(reply, ReplyLimits::kConfigDocumentBytes);

    // The time-out lives with the reply, not on this frame: the abort finishes the reply at once, and
    // this coroutine may run to its end (and free its frame) inside that call.
    auto timedOut = std::make_shared<bool>(false);
    // With the reply as context object, the timer never fires after the reply is destroyed.
    QTimer::singleShot(timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // Skips the wait for a reply that has already finished.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished();

    // Both flags are tested before the status, since a reply aborted in mid-body can still carry
    // status 200 with a partial body.
    if (size->tooLarge)
        throw ConfigRequestError(ReplyLimits::tooLargeText(ReplyLimits::kConfigDocumentBytes).toStdString());
    if (*timedOut)
        throw ConfigRequestError("请求超时 (" + std::to_string(timeout.count()) + "ms)");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0)
        throw ConfigRequestError(reply->errorString().toStdString());

    ConfigHttpReply result;
    result.status = status.toInt();
    result.body = Config::decodeBody(ReplyLimits::takeBody(*size, reply),
                                     reply->header(QNetworkRequest::ContentTypeHeader).toString());
    co_return result;
}

}  // namespace app
