#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace app {

// A request of the configuration service that failed before any reply arrived (time-out,
// connection or TLS failure, a URL that is not one).
class ConfigRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

// One plain request of the configuration service through the application-wide network manager: no
// proxy routing of the panel transport, no extra headers, bounded as a whole by `timeout`.
struct ConfigHttpReply {
    int status = 0;
    QString body;

    // Sends a HEAD or GET request; throws ConfigRequestError when no reply arrives. The body is decoded
    // as the configuration loader decodes its replies.
    static QCoro::Task<ConfigHttpReply> send(QByteArray method, QString url, std::chrono::milliseconds timeout);
};

}  // namespace app
