#pragma once

#include "panel/http_response.h"
#include "platform/reply_limits.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkProxyQuery;

namespace app {

// Request headers in the order they were given.
using HttpHeaders = QList<QPair<QString, QString>>;

// Sets a header, replacing an entry of the same name (compared without case).
void setHeader(HttpHeaders& headers, const QString& name, const QString& value);
std::optional<QString> findHeader(const HttpHeaders& headers, const QString& name);

struct HttpClientOptions {
    // From the start of the request until it has been written to the connection.
    std::optional<std::chrono::milliseconds> connectTimeout;
    // After the request was written: the longest pause while waiting for (more of) the reply.
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The whole exchange.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // The most bytes of a reply body that are read; a longer reply is aborted and fails with
    // ClientErrorType::responseTooLarge.
    qint64 maxBodyBytes = ReplyLimits::kPanelReplyBytes;
    // Follow redirects of GET requests (at most five); other methods never follow.
    bool followRedirects = true;
    // How several Set-Cookie lines of a reply are joined (other repeated headers arrive joined by ", ").
    QString headerJoiner = QStringLiteral(", ");
};

// A small HTTP client over the application-wide network manager, with its own route: directly or
// through the HTTP proxy 127.0.0.1:<port>. Each request carries its route, so clients with
// different routes can share the one manager. No cookies are stored or sent implicitly.
class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});

    void setProxyPort(std::optional<int> port) { _proxyPort = port; }
    std::optional<int> proxyPort() const { return _proxyPort; }
    const HttpClientOptions& options() const { return _options; }

    // Sends one request and returns the reply, whatever its status. Throws ClientError when no reply
    // arrived. The returned task does not refer to this client, which may go away meanwhile.
    QCoro::Task<HttpResponse> send(const QString& method, const QString& url, const QByteArray& body,
                                   const HttpHeaders& headers) const;

    // The proxy that the application-wide manager uses for a URL sent by an HttpClient; other URLs
    // get the manager's usual choice. Installed on the manager on first use.
    static void ensureRouting();

private:
    HttpClientOptions _options;
    std::optional<int> _proxyPort;
};

// Throws ClientError(badResponse) carrying the reply when its status is outside 200 to 299.
HttpResponse requireSuccess(HttpResponse response);

}  // namespace app
