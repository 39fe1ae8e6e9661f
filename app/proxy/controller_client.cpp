/*
 * Asks the core's HTTP controller for its version, and holds the controller address and secret as
 * values shared by the whole process. getVersion first has checkListener prove that the port
 * belongs to the running core, and only then builds the request with its authorisation headers.
 * The reply is guarded for size as soon as it is sent, then awaited with a time bound, and its
 * size flag is read before its status and body. Failures leave getVersion as exceptions whose text
 * begins with the same connection error.
 */
#include "proxy/controller_client.h"

#include "log/log.h"
#include "platform/network.h"
#include "platform/reply_limits.h"
#include "platform/socket_owner.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/one_shot.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <stdexcept>

namespace app {

namespace {

// Built on first use and handed out by reference, so the getter and the setter work on one object
// whatever the order of static initialisation.
QUrl& baseAddressSetting()
{
    static QUrl address(QStringLiteral("http://127.0.0.1:19090"));
    return address;
}

std::optional<QString>& secretValue()
{
    static std::optional<QString> value;
    return value;
}

// A liveness check must not hang its caller when a controller accepts but never answers.
constexpr std::chrono::seconds kVersionTimeout(10);

// The coroutine may resume from inside the reply's own finished signal, where a direct delete
// would destroy the sender in mid-emission; deleteLater waits for the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

}  // namespace

// The exception text already carries the connection prefix, which is why getVersion rethrows this
// type unchanged instead of prefixing it again.
ControllerPortTaken::ControllerPortTaken(int port)
    : std::runtime_error(QStringLiteral("无法连接到Clash核心: 端口 %1 已被其他程序占用").arg(port).toStdString())
    , _userText(QStringLiteral("端口 %1 已被其他程序占用，请关闭占用该端口的程序后重试").arg(port))
    , _port(port)
{
}

QString ControllerClient::replyTooLargeText()
{
    return QStringLiteral("控制器返回的数据过大（超过 %1 KB），已停止接收").arg(kMaxReplyBytes / 1024);
}

void ControllerClient::checkListener(const QUrl& address)
{
    // An address without a port means HTTP's default, 80.
    const int port = address.port(80);
    const qint64 core = DesktopCoreService::instance().processId();
    switch (SocketOwner::loopbackListener(core, static_cast<quint16>(port))) {
    case SocketOwner::Listener::owned:
        return;
    case SocketOwner::Listener::none:
        throw std::runtime_error(QStringLiteral("端口 %1 无程序监听").arg(port).toStdString());
    case SocketOwner::Listener::foreign:
        break;
    }
    appLog(QStringLiteral("⚠️ 控制端口 %1 的监听者不是本程序启动的内核（内核进程 %2），不发送请求").arg(port).arg(core));
    throw ControllerPortTaken(port);
}

ControllerClient::ControllerClient(QUrl baseAddress)
    : _baseAddress(std::move(baseAddress))
{
}

QUrl ControllerClient::defaultBaseAddress()
{
    return baseAddressSetting();
}

void ControllerClient::setDefaultBaseAddress(const QUrl& address)
{
    baseAddressSetting() = address;
}

std::optional<QString> ControllerClient::secret()
{
    return secretValue();
}

void ControllerClient::setSecret(std::optional<QString> secret)
{
    secretValue() = std::move(secret);
}

std::shared_ptr<ReplyLimits::ReplyGuardState> ControllerClient::guardReply(QNetworkReply* reply)
{
    // The reply's buffer is bounded too, so that Qt's network thread reads the controller only as fast
    // as the guard takes the bytes. Without it, an endless body is read at loopback speed and queued to
    // this thread faster than it is taken: by the time the reply is aborted at the cap, seconds of
    // queued data hold up every request of the process (a delay request then ends at its time bound,
    // unsent).
    reply->setReadBufferSize(kMaxReplyBytes);
    return ReplyLimits::guardReplySize(reply, kMaxReplyBytes);
}

QCoro::Task<bool> ControllerClient::waitForReply(QNetworkReply* reply, std::chrono::milliseconds timeout)
{
    // A finished reply does not emit the signal again, so waiting for it here would last the full
    // timeout.
    if (reply->isFinished())
        co_return true;
    auto shot = std::make_shared<OneShot>();
    // The shot is also the connection's context object: once it is destroyed, a reply that
    // finishes late calls nothing.
    QObject::connect(reply, &QNetworkReply::finished, shot.get(), &OneShot::finish);
    co_return co_await OneShot::wait(shot, timeout);
}

QCoro::Task<QString> ControllerClient::getVersion() const
{
    QString error;
    try {
        // ControllerPortTaken is itself a runtime error, so its handler must stand first;
        // otherwise callers would lose the type and its user text.
        checkListener(_baseAddress);
    } catch (const ControllerPortTaken& taken) {
        appLog(QString::fromUtf8(taken.what()));
        throw;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    if (!error.isEmpty()) {
        appLog(QStringLiteral("无法连接到Clash核心: ") + error);
        throw std::runtime_error((QStringLiteral("无法连接到Clash核心: ") + error).toStdString());
    }
    try {
        QUrl url = _baseAddress;
        url.setPath(url.path() + QStringLiteral("/version"));
        QNetworkRequest request(url);
        // Redirects are not followed, so the authorisation headers go to the checked address only.
        // A 302 simply arrives as a status other than 200.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : CoreController::authHeaders())
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(networkManager().get(request));
        const auto guard = guardReply(reply.get());
        if (!co_await waitForReply(reply.get(), kVersionTimeout)) {
            reply->abort();
            throw std::runtime_error("请求超时");
        }
        // An oversized reply is aborted by the guard and so counts as finished; testing the flag
        // first reports the size and not a network error.
        if (guard->tooLarge)
            throw std::runtime_error(replyTooLargeText().toStdString());
        // No status means that no HTTP answer came, for instance on a refused connection; the
        // network error text is then the reason.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw std::runtime_error(reply->errorString().toStdString());
        const QString body = QString::fromUtf8(ReplyLimits::takeBody(*guard, reply.get()));
        if (status.toInt() == 200)
            co_return body;
        // The body goes to the log only. The exception passes through the handler below, so the
        // caller reads the connection prefix, then this text with the status.
        appLog(QStringLiteral("获取版本信息失败: %1, %2").arg(status.toInt()).arg(body));
        throw std::runtime_error(QStringLiteral("获取版本信息失败: %1").arg(status.toInt()).toStdString());
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    appLog(QStringLiteral("无法连接到Clash核心: ") + error);
    throw std::runtime_error((QStringLiteral("无法连接到Clash核心: ") + error).toStdString());
}

}  // namespace app
