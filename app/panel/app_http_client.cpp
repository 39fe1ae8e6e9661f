/*
 * Sends a GET by the route that the configuration and the running proxies call for, and falls back
 * to a direct connection in some cases. get logs the situation and hands over to route, which
 * picks the way, tries it through attempt and throws ConnectionFailedException when no permitted
 * way is left. The three sendVia and sendDirect steps differ only in the proxy port they give to
 * send, which makes a new client for each try. A reply with any HTTP status ends the search; only
 * an exception leads to the next way.
 */
#include "panel/app_http_client.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/http_client.h"
#include "panel/local_proxy.h"
#include "panel/network_exceptions.h"
#include "panel/network_service.h"
#include "platform/clock.h"

#include <QStringDecoder>

namespace app {

namespace {

void alog(const QString& message)
{
    logLine(u"AppHttpClient", message);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QString kFailedTitle = QStringLiteral("网络连接失败");

// One way of sending: its reply, or the text of its failure.
struct SendAttempt {
    // Its absence marks the failure; the error text may be empty and is meant for the log.
    std::optional<HttpResponse> reply;
    QString error;
};

// Turns an exception into a value. C++ forbids co_await inside a catch block, so route needs the
// failure as a result before it can await the next way.
QCoro::Task<SendAttempt> attempt(QCoro::Task<HttpResponse> send)
{
    SendAttempt result;
    try {
        result.reply = co_await std::move(send);
    } catch (const std::exception& e) {
        result.error = exceptionText(e);
    }
    co_return result;
}

}  // namespace

AppHttpClient& AppHttpClient::instance()
{
    static AppHttpClient* client = new AppHttpClient();
    return *client;
}

QCoro::Task<HttpResponse> AppHttpClient::get(QUrl uri, std::optional<std::chrono::milliseconds> timeout)
{
    // Read for the log lines only; route reads the configuration again for its decision.
    const PreProxyConfig preProxy = AppConfigService::preProxyConfig();
    appLog(QString(54, QChar(0x2550)));
    alog(QStringLiteral("📤 GET 请求: %1").arg(urlForRequestLog(uri.toString())));
    alog(QStringLiteral("前置代理配置:"));
    alog(QStringLiteral("  - enabled: %1").arg(yesNo(preProxy.enabled)));
    alog(QStringLiteral("  - forced: %1").arg(yesNo(preProxy.forced)));
    alog(QStringLiteral("用户代理: %1").arg(LocalProxy::userProxyRunning()
                                              ? QStringLiteral("运行中")
                                              : QStringLiteral("未运行")));
    alog(QStringLiteral("前置代理: %1").arg(LocalProxy::preProxyRunning() ? QStringLiteral("运行中")
                                                                                     : QStringLiteral("未运行")));
    co_return co_await route(uri, timeout);
}

// Each try has its own time limit, so two in a row can take twice as long: up to about 60 s with
// the default of 30 s.
QCoro::Task<HttpResponse> AppHttpClient::route(QUrl uri, std::optional<std::chrono::milliseconds> timeout)
{
    const PreProxyConfig preProxy = AppConfigService::preProxyConfig();
    // Forcing counts only when the pre-proxy is also enabled and has nodes; otherwise the ordinary
    // routes below apply.
    if (preProxy.forced && preProxy.enabled && !preProxy.nodes.isEmpty()) {
        alog(QStringLiteral("🔒 强制模式：所有请求必须走前置代理"));
        co_await ensurePreProxy();
        // ensurePreProxy returns normally after its time-out too, so readiness has to be asked
        // again here.
        if (LocalProxy::preProxyServing()) {
            alog(QStringLiteral("✅ 桌面前置代理已就绪，通过代理端口发送"));
            const SendAttempt viaPreProxy = co_await attempt(sendViaPreProxy(uri, timeout));
            if (viaPreProxy.reply)
                co_return *viaPreProxy.reply;
            alog(QStringLiteral("❌ 前置代理请求失败: %1").arg(viaPreProxy.error));
            // Once the pre-proxy serves, its failure is final: forced mode does not go on to a
            // direct connection from here.
            throw ConnectionFailedException(kFailedTitle, QStringLiteral("前置代理连接失败，请稍后重试。"));
        }
        alog(QStringLiteral("⚠️ 强制模式但前置代理未就绪，尝试直连..."));
        // The direct way is open in forced mode only because no pre-proxy came up.
        const SendAttempt direct = co_await attempt(sendDirect(uri, timeout));
        if (direct.reply)
            co_return *direct.reply;
        alog(QStringLiteral("❌ 直连失败: %1").arg(direct.error));
        throw ConnectionFailedException(kFailedTitle, QStringLiteral("前置代理未就绪，直连也失败。"));
    }

    if (LocalProxy::userProxyRunning()) {
        alog(QStringLiteral("✅ 用户代理运行中，通过代理发送"));
        const SendAttempt viaUserProxy = co_await attempt(sendViaUserProxy(uri, timeout));
        if (viaUserProxy.reply)
            co_return *viaUserProxy.reply;
        // The user's proxy is a preference, not a duty, so its failure leads to one direct try.
        alog(QStringLiteral("⚠️ 代理请求失败: %1，尝试直连...").arg(viaUserProxy.error));
        const SendAttempt direct = co_await attempt(sendDirect(uri, timeout));
        if (direct.reply)
            co_return *direct.reply;
        alog(QStringLiteral("❌ 直连也失败: %1").arg(direct.error));
        throw ConnectionFailedException(kFailedTitle, QStringLiteral("无法连接到服务器，请检查网络设置。"));
    }

    alog(QStringLiteral("📡 尝试直连..."));
    const SendAttempt direct = co_await attempt(sendDirect(uri, timeout));
    if (direct.reply) {
        alog(QStringLiteral("✅ 直连成功"));
        co_return *direct.reply;
    }
    alog(QStringLiteral("❌ 直连失败: %1").arg(direct.error));
    throw ConnectionFailedException(kFailedTitle, QStringLiteral("无法连接到服务器，请检查网络设置。"));
}

QCoro::Task<> AppHttpClient::ensurePreProxy()
{
    // A core that holds the user's configuration serves in the pre-proxy's place (its start leaves it
    // alone), so it counts as ready as well.
    if (LocalProxy::preProxyServing())
        co_return;
    alog(QStringLiteral("⏳ 桌面平台：启动前置代理..."));
    co_await LocalProxy::startPreProxy();
    const auto interval = _pollInterval;
    // Sleeps before each check, so with the 500 ms default it waits about 5 s at most after the
    // start call returns.
    for (int i = 0; i < 10; ++i) {
        co_await Clock::instance().sleep(interval);
        if (LocalProxy::preProxyServing()) {
            alog(QStringLiteral("✅ 桌面前置代理已就绪"));
            co_return;
        }
    }
    // No exception here: the caller decides what a pre-proxy that did not come up means.
    alog(QStringLiteral("⚠️ 桌面前置代理启动超时"));
}

QCoro::Task<HttpResponse> AppHttpClient::sendViaPreProxy(QUrl uri, std::optional<std::chrono::milliseconds> timeout)
{
    // A ready core is reached on the mixed port itself, the pre-proxy on the port after it: with a
    // mixed port of 7890, that is 7890 or 7891.
    const int port = LocalProxy::coreReady() ? LocalProxy::mixedPort() : LocalProxy::mixedPort() + 1;
    alog(QStringLiteral("🔗 桌面平台使用代理端口: %1").arg(port));
    HttpResponse reply = co_await send(uri, port, timeout);
    alog(QStringLiteral("前置代理响应: %1").arg(reply.statusCode));
    co_return reply;
}

QCoro::Task<HttpResponse> AppHttpClient::sendViaUserProxy(QUrl uri, std::optional<std::chrono::milliseconds> timeout)
{
    const int port = LocalProxy::mixedPort();
    alog(QStringLiteral("🔗 使用代理: 127.0.0.1:%1").arg(port));
    HttpResponse reply = co_await send(uri, port, timeout);
    alog(QStringLiteral("代理响应: %1").arg(reply.statusCode));
    co_return reply;
}

QCoro::Task<HttpResponse> AppHttpClient::sendDirect(QUrl uri, std::optional<std::chrono::milliseconds> timeout)
{
    // No port means no proxy is set on the client.
    HttpResponse reply = co_await send(uri, std::nullopt, timeout);
    alog(QStringLiteral("直连响应: %1").arg(reply.statusCode));
    co_return reply;
}

QCoro::Task<HttpResponse> AppHttpClient::send(QUrl uri, std::optional<int> proxyPort,
                                              std::optional<std::chrono::milliseconds> timeout)
{
    HttpClientOptions options;
    options.headerJoiner = QStringLiteral(",");
    // A caller's time-out limits only the connecting phase, so a slow body is not cut off by it.
    // Without one, the default limits the whole exchange.
    if (timeout)
        options.connectTimeout = *timeout;
    else
        options.totalTimeout = _defaultTimeout;
    // Lives in the coroutine frame, so it stays alive until the awaited reply is there.
    HttpClient client(options);
    client.setProxyPort(proxyPort);
    HttpResponse reply = co_await client.send(QStringLiteral("GET"), uri.toString(QUrl::FullyEncoded), {}, {});
    co_return toResponse(std::move(reply));
}

// Runs inside the attempt, so a body that is not UTF-8 counts as a failure of that way and route
// moves on.
HttpResponse AppHttpClient::toResponse(HttpResponse reply)
{
    // Stateless makes a sequence cut off at the end of the body an error instead of waiting for
    // more input.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode does its work only when its result becomes a QString, so this must come before
    // hasError although the text itself is not used.
    const QString text = strict.decode(reply.body);
    if (strict.hasError())
        throw std::runtime_error("reply body is not valid UTF-8");
    Q_UNUSED(text);
    reply.request.reset();
    return reply;
}

}  // namespace app
