/*
 * Turns each core operation into a JSON parameter text, sends it through the shared
 * DesktopCoreService and maps the optional reply to a typed result, a default or an exception. The
 * flag of initClash is cleared by start and stop, so a repeated call within one core run sends
 * nothing. A delay has two routes: testDelay asks the core's HTTP controller and, when that
 * throws, turns to getDelay, which decodes the text that asyncTestDelay brings over the link.
 */
#include "proxy/core_controller.h"
#include "platform/bounded_json.h"

#include "log/log.h"
#include "platform/network.h"
#include "platform/reply_limits.h"
#include "proxy/controller_client.h"
#include "proxy/desktop_core_service.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"CoreController", message);
}

QString jsonText(const nlohmann::ordered_json& json)
{
    return QString::fromStdString(json.dump());
}

// A missing reply and a reply of another JSON kind both give the fallback, so a caller cannot tell
// the two apart.
QString textOr(const std::optional<nlohmann::ordered_json>& value, const QString& fallback)
{
    return value && value->is_string() ? QString::fromStdString(value->get<std::string>()) : fallback;
}

// Releases the reply on each way out of testDelay, exceptions included. deleteLater leaves the
// destruction to the event loop, since the coroutine may be resumed from one of the reply's own
// signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// One second more than kDelayTestTimeoutMs (5000 ms), so the core can report a test that ran out
// of time before this side gives up on the request.
constexpr std::chrono::seconds kControllerDelayTimeout(6);

// Arguments of awaited calls are named values, never temporaries: this compiler destroys temporaries
// of a co_await expression twice.
const std::optional<QString> kNoData;
const std::optional<std::chrono::milliseconds> kDefaultTimeout;

}  // namespace

// Created on first use and never deleted, so the reference stays valid while other static objects
// are destroyed at exit.
CoreController& CoreController::instance()
{
    static CoreController* controller = new CoreController();
    return *controller;
}

CoreController::CoreController()
    : _service(DesktopCoreService::instance())
{
}

QString CoreController::delayProbeUrl()
{
    return QStringLiteral("https://www.gstatic.com/generate_204");
}

QCoro::Task<QString> CoreController::start()
{
    // A launch replaces a running core, and the new core has not been initialised yet.
    _initClashDone = false;
    co_return co_await _service.startCore();
}

QCoro::Task<void> CoreController::stop()
{
    co_await _service.stopCore();
    _initClashDone = false;
}

// Awaits nothing: the result is the service's state at the moment of the call.
QCoro::Task<bool> CoreController::isConnected()
{
    co_return _service.isConnected();
}

QCoro::Task<bool> CoreController::initClash()
{
    if (_initClashDone)
        co_return true;
    const std::optional<QString> data = jsonText(InitClashParams{DesktopCoreService::coreHomeDir(), 0}.toJson());
    const auto reply = co_await _service.invoke(ActionMethod::initClash, data, kDefaultTimeout);
    // No reply, a non-boolean reply and false all leave the flag down, so the next call sends the
    // request again.
    _initClashDone = reply && reply->is_boolean() && reply->get<bool>();
    co_return _initClashDone;
}

QCoro::Task<QString> CoreController::setupConfig(QString path)
{
    const std::optional<QString> data = jsonText(SetupConfigParams{path}.toJson());
    const auto reply = co_await _service.invoke(ActionMethod::setupConfig, data, kDefaultTimeout);
    // An empty text means success here, so a missing reply must throw; a default of "" as in
    // changeProxy would report a configuration as loaded without the core having said so.
    if (!reply || !reply->is_string())
        throw std::runtime_error("核心未响应配置加载请求");
    const QString text = QString::fromStdString(reply->get<std::string>());
    if (!text.isEmpty())
        throw std::runtime_error((QStringLiteral("核心加载配置失败: ") + text).toStdString());
    co_return text;
}

QCoro::Task<bool> CoreController::startListener()
{
    const auto reply = co_await _service.invoke(ActionMethod::startListener, kNoData, kDefaultTimeout);
    // No reply, a wrong kind and false end in the same exception, which leaves true as the only
    // value returned.
    if (!reply || !reply->is_boolean() || !reply->get<bool>())
        throw std::runtime_error("核心启动监听失败");
    co_return true;
}

QCoro::Task<QString> CoreController::changeProxy(QString groupName, QString proxyName)
{
    const std::optional<QString> data = jsonText(ChangeProxyParams{groupName, proxyName}.toJson());
    const std::optional<std::chrono::milliseconds> timeout = _service.timings().changeProxyReply;
    const auto reply = co_await _service.invoke(ActionMethod::changeProxy, data, timeout);
    // "" stands both for no usable reply and for a core that answered with an empty text.
    co_return textOr(reply, QString());
}

QCoro::Task<QString> CoreController::updateConfig(QString mode)
{
    const std::optional<QString> data = jsonText(UpdateConfigParams{mode}.toJson());
    const auto reply = co_await _service.invoke(ActionMethod::updateConfig, data, kDefaultTimeout);
    co_return textOr(reply, QString());
}

QCoro::Task<nlohmann::ordered_json> CoreController::getProxies()
{
    const auto reply = co_await _service.invoke(ActionMethod::getProxies, kNoData, kDefaultTimeout);
    co_return reply && reply->is_object() ? *reply : nlohmann::ordered_json::object();
}

QCoro::Task<QString> CoreController::asyncTestDelay(QString nodeName)
{
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    params["proxy-name"] = nodeName.toStdString();
    params["timeout"] = kDelayTestTimeoutMs;
    params["test-url"] = delayProbeUrl().toStdString();
    const std::optional<QString> data = jsonText(params);
    // How long this side waits for the reply, separate from "timeout" in the parameters, which is
    // the limit sent to the core for the test itself.
    const std::optional<std::chrono::milliseconds> timeout = _service.timings().asyncTestDelayReply;
    const auto reply = co_await _service.invoke(ActionMethod::asyncTestDelay, data, timeout);
    if (reply && reply->is_string())
        co_return QString::fromStdString(reply->get<std::string>());
    // Has the fields of a core reply, with -1 for a failed test, so getDelay decodes both in the
    // same way.
    nlohmann::ordered_json fallback = nlohmann::ordered_json::object();
    fallback["name"] = nodeName.toStdString();
    fallback["value"] = -1;
    fallback["url"] = delayProbeUrl().toStdString();
    co_return jsonText(fallback);
}

QList<QPair<QString, QString>> CoreController::authHeaders()
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + ControllerClient::secret().value_or(QString())},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

// A status of 200 gives the controller's value and another status gives -1 at once; whatever
// throws in the first block leads to the second measurement over the link.
QCoro::Task<int> CoreController::testDelay(QString nodeName, ListenerCheck listenerCheck)
{
    QString apiError;
    try {
        // The node name must stay one path segment: "a/b" becomes "a%2Fb". The probe address is
        // encoded as well, so that its own ":" and "/" stay inside the "url" value.
        const QByteArray address = ControllerClient::defaultBaseAddress().toEncoded() + "/proxies/"
            + QUrl::toPercentEncoding(nodeName) + "/delay?url=" + QUrl::toPercentEncoding(delayProbeUrl())
            + "&timeout=" + QByteArray::number(kDelayTestTimeoutMs);
        QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
        // A redirect is not followed, so the bearer secret is not carried to another address; a
        // 3xx status ends as -1 below.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const QString secret = ControllerClient::secret().value_or(QString());
        if (!secret.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());

        // The secret goes only to the core's own listener.
        if (listenerCheck == ListenerCheck::now)
            ControllerClient::checkListener(ControllerClient::defaultBaseAddress());
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(networkManager().get(request));
        // Attached before the first suspension, because tooLarge and takeBody rely on it once the
        // wait is over.
        const auto guard = ControllerClient::guardReply(reply.get());
        if (!co_await ControllerClient::waitForReply(reply.get(), kControllerDelayTimeout)) {
            reply->abort();
            throw std::runtime_error("API timeout");
        }
        if (guard->tooLarge)
            throw std::runtime_error(ControllerClient::replyTooLargeText().toStdString());
        // Without a status no HTTP answer arrived, for example on a refused connection, so this
        // counts as a controller failure and the link is tried.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw std::runtime_error(reply->errorString().toStdString());
        // Here the controller did answer, so the test is not repeated over the link.
        if (status.toInt() != 200) {
            log(QStringLiteral("testDelay(%1) API 返回 %2").arg(nodeName).arg(status.toInt()));
            co_return -1;
        }
        const auto body = BoundedJson::parse(ReplyLimits::takeBody(*guard, reply.get()));
        if (!body.is_object())
            throw std::runtime_error("delay reply is not a JSON object");
        // An object without "delay", or with null, is a failed test and returns -1 directly. A
        // value such as "120" or 12.5 throws instead and leads to the link.
        int delay = -1;
        if (const auto it = body.find("delay"); it != body.end() && !it->is_null()) {
            if (!it->is_number_integer())
                throw std::runtime_error("\"delay\" is not an integer");
            delay = it->get<int>();
        }
        log(QStringLiteral("testDelay(%1) via API = %2ms").arg(nodeName).arg(delay));
        co_return delay;
    } catch (const std::exception& error) {
        // C++ does not allow co_await inside a handler, so only the text is kept and the fallback
        // runs after the block.
        apiError = QString::fromUtf8(error.what());
    }

    log(QStringLiteral("testDelay(%1) API 失败: %2").arg(nodeName, apiError));
    try {
        const DelayResult result = co_await getDelay(nodeName);
        log(QStringLiteral("testDelay(%1) 降级方式 = %2ms").arg(nodeName).arg(result.value));
        co_return result.value;
    } catch (const std::exception& error) {
        log(QStringLiteral("testDelay(%1) 降级也失败: %2").arg(nodeName, QString::fromUtf8(error.what())));
    }
    // Reached only when both routes have thrown.
    co_return -1;
}

QCoro::Task<DelayResult> CoreController::getDelay(QString nodeName)
{
    QString text = co_await asyncTestDelay(nodeName);
    log(QStringLiteral("getDelay(%1) 原始返回: %2").arg(nodeName, text));
    try {
        // A text that is no object is replaced by a failure that keeps the node's name. The -1
        // text of asyncTestDelay starts with "{" and passes through unchanged.
        if (text.isEmpty() || !text.startsWith(QLatin1Char('{'))) {
            nlohmann::ordered_json stand = nlohmann::ordered_json::object();
            stand["name"] = nodeName.toStdString();
            stand["value"] = -1;
            text = jsonText(stand);
        }
        // A text that starts with "{" but does not parse becomes an empty object, so fromJson
        // decides the result from absent fields.
        const nlohmann::ordered_json decoded =
            BoundedJson::tryParse(text).value_or(nlohmann::ordered_json::object());
        co_return DelayResult::fromJson(decoded);
    } catch (const std::exception&) {
        DelayResult failed;
        failed.name = nodeName;
        failed.value = -1;
        co_return failed;
    }
}

}  // namespace app
