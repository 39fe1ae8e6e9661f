#include "platform/reply_limits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <functional>

namespace app::ReplyLimits {

QString tooLargeText(qint64 cap)
{
    return QStringLiteral("服务器返回的数据过大（超过 %1 MB），已停止接收").arg(qMax<qint64>(1, cap / kMiB));
}

namespace {

// Refuses the reply as soon as its announced length passes the cap.
void refuseAnnouncedOverCap(QNetworkReply* reply, qint64 cap, const std::shared_ptr<ReplyGuardState>& state,
                            const std::function<void()>& refuse)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, state, refuse] {
        if (state->tooLarge || reply->isFinished())
            return;
        bool ok = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > cap)
            refuse();
    });
}

}  // namespace

std::shared_ptr<ReplyGuardState> guardReplySize(QNetworkReply* reply, qint64 cap)
{
    auto state = std::make_shared<ReplyGuardState>();
    if (!reply || cap <= 0)
        return state;
    // No read-buffer limit: on Qt 6.4 a reply whose reading was paused by one keeps its connection
    // open after abort(). The bytes are taken out at every readyRead instead, so the reply's own
    // buffer holds no more than one delivery.
    auto refuse = [reply, state] {
        state->tooLarge = true;
        state->body = QByteArray();
        reply->abort();
    };
    refuseAnnouncedOverCap(reply, cap, state, refuse);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cap, state, refuse] {
        if (state->tooLarge)
            return;
        state->body += reply->read(cap + 1 - state->body.size());
        if (state->body.size() > cap)
            refuse();
    });
    return state;
}

std::shared_ptr<ReplyGuardState> guardUnreadReplySize(QNetworkReply* reply, qint64 cap)
{
    auto state = std::make_shared<ReplyGuardState>();
    if (!reply || cap <= 0)
        return state;
    // The reply keeps what it received until its owner reads it at the end, so the bytes received
    // are what it holds: no more than the cap and one delivery.
    auto refuse = [reply, state] {
        state->tooLarge = true;
        reply->abort();
    };
    refuseAnnouncedOverCap(reply, cap, state, refuse);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [cap, state, refuse](qint64 received, qint64) {
        if (!state->tooLarge && received > cap)
            refuse();
    });
    return state;
}

QByteArray takeBody(ReplyGuardState& state, QNetworkReply* reply)
{
    QByteArray body = std::move(state.body);
    state.body = QByteArray();
    if (reply)
        body += reply->readAll();
    return body;
}

}  // namespace app::ReplyLimits
