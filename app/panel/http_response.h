#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace app {

// The request that produced a reply: method and full URL as sent.
struct HttpRequestInfo {
    QString method;
    QString url;
};

// A reply of the panel transport or of the plain GET client, whatever route carried it.
struct HttpResponse {
    int statusCode = 200;
    // Header names in lower case; several values of one header joined into one text.
    QMap<QString, QString> headers;
    // The body as received (already decompressed by the network layer).
    QByteArray body;
    // Absent for replies of the plain GET client.
    std::optional<HttpRequestInfo> request;

    // The value of one header (name in any case), empty when missing.
    QString header(const QString& name) const;
    // The body decoded by the charset of the "content-type" header: the named charset when it is
    // known, UTF-8 when none is named, Latin-1 for a named charset that is unknown.
    QString text() const;
    bool isSuccessful() const { return statusCode >= 200 && statusCode <= 299; }
};

// Decodes bytes by the charset rule of HttpResponse::text for the given content type.
QString decodeBodyText(const QByteArray& body, const QString& contentType);

// What the log shows of a request's or a reply's body: its size ("52 bytes"), never its text, which
// may be what the user wrote to support or a secret of the panel.
QString bodySizeForLog(qsizetype bytes);
// A reply as the log shows it: "HTTP 200, 52 bytes".
QString replyForLog(const HttpResponse& response);

}  // namespace app
