#pragma once

#include "panel/http_client.h"
#include "panel/http_response.h"
#include "panel/network_exceptions.h"
#include "platform/clock.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// Form fields in the order they are sent.
using FormData = QList<QPair<QString, QString>>;

// The transport of every request that the module sends to the service panel. Its main client goes
// directly, through the pre-proxy on mixedPort + 1, or through the user's running proxy on mixedPort;
// a request that fails at the connection level is retried once along a fixed chain of other routes.
// POST and PUT requests are retried only when they certainly never reached the server.
class NetworkService : public QObject {
    Q_OBJECT
public:
    static NetworkService& instance();

    // A new main client, routed by the current configuration (routing not awaited).
    void init();
    // Decides the routing anew (not awaited); the proxy engine calls it when its state changed.
    void refreshProxyConfig();
    // Routes the main client through the HTTP proxy 127.0.0.1:<port>, or directly.
    void setProxyPort(bool useProxy, std::optional<int> port = std::nullopt);
    // Puts the main client onto the pre-proxy port (mixedPort + 1) until the routing is next decided:
    // the proxy engine's hand-over after it has started the core for a subscription download.
    void forceLocalProxy();
    // Decides the routing from "preProxy" and the proxy state.
    QCoro::Task<> configureProxy();

    // Each returns the reply whatever its status. `logicalPath` is the path the caller meant, when
    // the URL carries an encrypted path; the sign-in test of a 401 looks at it.
    QCoro::Task<HttpResponse> get(QString url, HttpHeaders headers = {}, QString logicalPath = {});
    // `data` is sent JSON-encoded when it is an object or a list, as it is when it is a string.
    QCoro::Task<HttpResponse> post(QString url, nlohmann::ordered_json data, HttpHeaders headers = {},
                                   QString logicalPath = {});
    QCoro::Task<HttpResponse> put(QString url, QString data, HttpHeaders headers = {}, QString logicalPath = {});
    // A form POST; every status below 600 is a reply, redirects are not followed.
    QCoro::Task<HttpResponse> postFormData(QString url, std::optional<FormData> data, HttpHeaders headers = {},
                                           QString logicalPath = {});

    bool isFallbackEnabled() const { return _isFallbackEnabled; }
    bool isDegraded() const { return _isDegraded; }
    bool isHealthCheckRunning() const;
    // The proxy port of the main client, absent when it connects directly.
    std::optional<int> mainProxyPort() const { return _mainClient.proxyPort(); }

    // What a lost sign-in does: the logout, and the return to the login page (true when a navigator
    // was there). Installed by whoever owns sign-in and navigation.
    using LogoutHandler = std::function<QCoro::Task<>()>;
    using LoginNavigator = std::function<bool()>;
    void setUnauthorizedHandlers(LogoutHandler logout, LoginNavigator navigateToLogin);

    // Time-outs of the main client and the route attempts, and of the health check's probe.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);
    // The bound of one request's whole exchange on each route (ReplyLimits::kPanelRequestDeadline).
    void setRequestDeadline(std::chrono::milliseconds deadline);
    void setHealthCheckTimeouts(std::chrono::milliseconds timeout) { _healthTimeout = timeout; }
    // The connectivity probe of the health check (an HTTPS URL answering 204 on "/generate_204").
    void setHealthCheckUrl(QString url) { _healthCheckUrl = std::move(url); }

    static bool isRetryableError(const ClientError& error);
    static QString mapClientError(const ClientError& error);
    // "password", "token", ... written as "[REDACTED]".
    static QString redactFormForLog(const std::optional<FormData>& data);
    static QByteArray encodeForm(const std::optional<FormData>& data);
    // The body of a JSON request: a string as it is, null as nothing, anything else as compact JSON.
    static QByteArray encodeJson(const nlohmann::ordered_json& data);

private:
    NetworkService() = default;

    enum class Route { direct, preProxy, userProxy };
    struct Attempt {
        std::optional<HttpResponse> response;
        std::optional<ClientError> clientError;
        QString error;
        bool mayHaveBeenSent = false;
    };

    HttpClientOptions clientOptions() const;
    QCoro::Task<HttpResponse> sendOnMain(QString method, QString url, QByteArray body, HttpHeaders headers,
                                         QString logicalPath, bool anyStatusIsReply);
    QCoro::Task<HttpResponse> withFallback(QString method, QString url, QByteArray body, HttpHeaders headers,
                                           ClientError error);
    QCoro::Task<Attempt> attempt(Route route, QString method, QString url, QByteArray body, HttpHeaders headers);
    QCoro::Task<HttpResponse> requestDirect(QString method, QString url, QByteArray body, HttpHeaders headers);
    QCoro::Task<HttpResponse> requestViaPreProxy(QString method, QString url, QByteArray body, HttpHeaders headers);
    QCoro::Task<HttpResponse> requestViaUserProxy(QString method, QString url, QByteArray body, HttpHeaders headers);
    bool mayRetry(const ClientError& error, bool idempotent) const;
    void degradeToDirect();
    void startHealthCheck();
    void stopHealthCheck();
    QCoro::Task<> healthCheck();
    QCoro::Task<> handleUnauthorized();
    int preferredProxyPort(bool logRecovered);

    HttpClient _mainClient;
    bool _isFallbackEnabled = false;
    bool _isDegraded = false;
    std::unique_ptr<ClockTimer> _healthCheckTimer;
    bool _isHandlingUnauthorized = false;
    LogoutHandler _logout;
    LoginNavigator _navigateToLogin;
    std::chrono::milliseconds _connectTimeout{60000};
    std::chrono::milliseconds _receiveTimeout{60000};
    std::chrono::milliseconds _requestDeadline = ReplyLimits::kPanelRequestDeadline;
    std::chrono::milliseconds _healthTimeout{5000};
    QString _healthCheckUrl = QStringLiteral("https://www.google.com/generate_204");
};

// A URL for a log line: query values under sensitive names are written as "[REDACTED]".
QString urlForRequestLog(const QString& url);

}  // namespace app
