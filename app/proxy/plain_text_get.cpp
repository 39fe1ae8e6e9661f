/*
 * Fetches a URL through boundedGet and turns the body into text by its declared charset; errors
 * thrown by the fetch pass through to the caller.
 */
#include "proxy/plain_text_get.h"

#include "platform/bounded_get.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <utility>

namespace app {

QString decodeTextBody(const QByteArray& body, const QString& contentType)
{
    // Takes the bare name: both charset=gbk and charset="gbk"; give gbk.
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const auto match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toUtf8().constData());
        // A name unknown to Qt makes an invalid decoder and falls through to UTF-8.
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

QCoro::Task<PlainTextReply> plainGetText(QString url, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    const BoundedGetReply reply = co_await boundedGet(std::move(url), timeout, maxBytes);
    PlainTextReply result;
    result.status = reply.status;
    result.text = decodeTextBody(reply.body, reply.contentType);
    co_return result;
}

}  // namespace app
