#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <stdexcept>

namespace app {

// A finished GET: its status and its whole body.
struct BoundedGetReply {
    int status = 0;
    QByteArray body;
    QString contentType;
};

// Why a bounded GET gave no reply to read.
class BoundedGetError : public std::runtime_error {
public:
    enum class Kind { unsupportedUrl, timedOut, tooLarge, noReply };
    BoundedGetError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , kind(kind)
    {
    }
    Kind kind;
};

// One GET of an http or https URL over the application-wide network manager (not through the panel
// transport or the local proxies), bounded as a whole by the time-out and in its body by maxBytes.
// Redirects are followed up to five times, never from https to http. Any HTTP status is a reply;
// throws BoundedGetError when there is none (a scheme other than http or https, the time-out, a body
// over the cap, a connection failure).
QCoro::Task<BoundedGetReply> boundedGet(QString url, std::chrono::milliseconds timeout, qint64 maxBytes);

}  // namespace app
