#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "platform/reply_limits.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkReply;

namespace app {

// The controller's port is held by a program other than the core this client started: nothing was
// sent there. what() is the log's text; userText() is what the user reads.
class ControllerPortTaken : public std::runtime_error {
public:
    explicit ControllerPortTaken(int port);
    QString userText() const { return _userText; }
    int port() const { return _port; }

private:
    QString _userText;
    int _port;
};

// The core's HTTP external controller on 127.0.0.1:19090 (plain HTTP, Bearer secret).
class ControllerClient {
public:
    explicit ControllerClient(QUrl baseAddress = defaultBaseAddress());

    QUrl baseAddress() const { return _baseAddress; }

    // The most a controller reply may hold (the version text, a delay answer).
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    // The body of GET "/version". Throws "无法连接到Clash核心: <error>" when the controller cannot be
    // reached, does not answer in time, answers with more than kMaxReplyBytes or with another status
    // than 200; throws ControllerPortTaken (also beginning "无法连接到Clash核心: ") when the listener on
    // the controller's port is not the running core.
    QCoro::Task<QString> getVersion() const;

    // Before the secret goes out: the listener on the address's port must be a socket of the core
    // process that DesktopCoreService started. Throws ControllerPortTaken when another program holds
    // the port, a runtime error when nobody listens there.
    static void checkListener(const QUrl& address);
    // "控制器返回的数据过大（超过 64 KB），已停止接收".
    static QString replyTooLargeText();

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
    // Bounds a controller reply to kMaxReplyBytes, its buffer included. Install it right after the
    // request was sent; read the body with ReplyLimits::takeBody.
    static std::shared_ptr<ReplyLimits::ReplyGuardState> guardReply(QNetworkReply* reply);

private:
    QUrl _baseAddress;
};

}  // namespace app
