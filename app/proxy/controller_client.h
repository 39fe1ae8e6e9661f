#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkReply;

namespace app {

// The core's HTTP external controller on 127.0.0.1:19090 (plain HTTP, Bearer secret).
class ControllerClient {
public:
    explicit ControllerClient(QUrl baseAddress = defaultBaseAddress());

    QUrl baseAddress() const { return _baseAddress; }

    // The body of GET "/version". Throws "无法连接到Clash核心: <error>" when the controller cannot be
    // reached, does not answer in time, or answers with another status than 200.
    QCoro::Task<QString> getVersion() const;

    // "http://127.0.0.1:19090"; tests point it at a controller of their own.
    static QUrl defaultBaseAddress();
    static void setDefaultBaseAddress(const QUrl& address);

    // The process-wide controller secret: absent until a configuration was generated, replaced by
    // every generation.
    static std::optional<QString> secret();
    static void setSecret(std::optional<QString> secret);

    // Resumes when the reply has finished or the time has passed on the process clock; true when it
    // finished.
    static QCoro::Task<bool> waitForReply(QNetworkReply* reply, std::chrono::milliseconds timeout);

private:
    QUrl _baseAddress;
};

}  // namespace app
