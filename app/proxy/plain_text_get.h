#pragma once

#include "platform/reply_limits.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>

namespace app {

// A reply of a plain GET: its status and its body decoded as text.
struct PlainTextReply {
    int status = 0;
    QString text;
};

// Decodes a body by the charset that the content type names; a body without a declared charset,
// or with one that is unknown, is read as UTF-8.
QString decodeTextBody(const QByteArray& body, const QString& contentType);

// One GET of the URL over the application-wide network manager (not through the panel transport or
// the local proxies), bounded as a whole by the time-out and in size by maxBytes (like a subscription
// unless a test sets a smaller cap). Throws std::runtime_error when no HTTP reply arrived (connection
// failure, time-out, a body over the cap, a scheme other than http or https).
QCoro::Task<PlainTextReply> plainGetText(QString url, std::chrono::milliseconds timeout,
                                         qint64 maxBytes = ReplyLimits::kSubscriptionBytes);

}  // namespace app
