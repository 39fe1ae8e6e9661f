#pragma once

#include "panel/http_response.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace app {

// A GET-only client for requests that are not panel API calls but follow the same routing: through
// the pre-proxy when forced, through the user's running proxy, or directly. A fresh client for every
// attempt; the route is chosen at the moment of the call.
class AppHttpClient {
public:
    static AppHttpClient& instance();

    // The reply whatever its status; throws ConnectionFailedException when every route tried failed.
    // `timeout` bounds the connection of each attempt; without it the whole attempt is bounded by the
    // default time-out.
    QCoro::Task<HttpResponse> get(QUrl uri, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The bound of a whole attempt when the caller names no time-out (30 s).
    void setDefaultTimeout(std::chrono::milliseconds timeout) { _defaultTimeout = timeout; }
    // The pause between the checks whether a starting pre-proxy runs (500 ms, ten times).
    void setPreProxyPollInterval(std::chrono::milliseconds interval) { _pollInterval = interval; }

private:
    AppHttpClient() = default;

    QCoro::Task<HttpResponse> route(QUrl uri, std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<> ensurePreProxy();
    QCoro::Task<HttpResponse> sendViaPreProxy(QUrl uri, std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<HttpResponse> sendViaUserProxy(QUrl uri, std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<HttpResponse> sendDirect(QUrl uri, std::optional<std::chrono::milliseconds> timeout);
    QCoro::Task<HttpResponse> send(QUrl uri, std::optional<int> proxyPort,
                                   std::optional<std::chrono::milliseconds> timeout);
    // A reply with its body checked as UTF-8; throws when it is not.
    static HttpResponse toResponse(HttpResponse reply);

    std::chrono::milliseconds _defaultTimeout{30000};
    std::chrono::milliseconds _pollInterval{500};
};

}  // namespace app
