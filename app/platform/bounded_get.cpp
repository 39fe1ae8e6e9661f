/*
 * Runs one GET as a coroutine under a limit on time and a limit on size. The URL is checked before
 * a request exists; then a timer and a size guard watch the reply while the coroutine waits for it
 * to finish. Afterwards the causes of failure are tested in turn, and only a reply with an HTTP
 * status is turned into a result.
 */
#include "platform/bounded_get.h"

#include "platform/network.h"
#include "platform/reply_limits.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace app {

QCoro::Task<BoundedGetReply> boundedGet(QString url, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    using Kind = BoundedGetError::Kind;
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw BoundedGetError(Kind::unsupportedUrl, QStringLiteral("不支持的地址"));
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = networkManager().get(request);
    // Releases the reply on every way out, throws included. deleteLater is used because the reply
    // may still be delivering signals when the coroutine resumes.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    const auto guard = ReplyLimits::guardReplySize(reply, maxBytes);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    // Aborting makes the reply finish, which ends the wait below. The flag lives in the coroutine
    // frame and so outlasts the suspension.
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeout);
    co_await qCoro(reply).waitForFinished();
    timer.stop();
    // Tested before the missing status, since an aborted reply may have none and would be reported
    // as noReply.
    if (timedOut)
        throw BoundedGetError(Kind::timedOut, QStringLiteral("请求超时"));
    if (guard->tooLarge)
        throw BoundedGetError(Kind::tooLarge, ReplyLimits::tooLargeText(maxBytes));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw BoundedGetError(Kind::noReply, reply->errorString());
    BoundedGetReply result;
    result.status = status.toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    result.body = ReplyLimits::takeBody(*guard, reply);
    co_return result;
}

}  // namespace app
