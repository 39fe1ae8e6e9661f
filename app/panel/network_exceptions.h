#pragma once

#include "panel/http_response.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace app {

// The kinds of failure that the HTTP client reports.
enum class ClientErrorType {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown,
    // The reply passed its size cap and was aborted (message: the text for the user).
    responseTooLarge,
};

QString clientErrorTypeName(ClientErrorType type);

// Base of the transport's exceptions: what() gives the UTF-8 text form. requestMayHaveBeenSent is
// false only when the request certainly never reached a server, so that sending it again cannot
// repeat what it does.
class TransportException : public std::runtime_error {
public:
    explicit TransportException(const QString& text, bool requestMayHaveBeenSent = true);
    QString text() const { return _text; }
    bool requestMayHaveBeenSent() const { return _mayHaveBeenSent; }

private:
    QString _text;
    bool _mayHaveBeenSent;
};

// A failure reported by the HTTP client. The response is present when the server answered
// (always for badResponse). The request certainly never reached the server after a refused
// connection, an unresolved name, a connect time-out or a refusing proxy.
class ClientError : public TransportException {
public:
    ClientError(ClientErrorType type, QString message, std::optional<HttpResponse> response = std::nullopt,
                bool requestMayHaveBeenSent = true);

    ClientErrorType type() const { return _type; }
    QString message() const { return _message; }
    const std::optional<HttpResponse>& response() const { return _response; }

private:
    ClientErrorType _type;
    QString _message;
    std::optional<HttpResponse> _response;
};

// A request failure that the transport does not retry; one message. `cause` is the client's failure
// kind when one led to it.
class NetworkException : public TransportException {
public:
    explicit NetworkException(QString message, bool requestMayHaveBeenSent = true,
                              std::optional<ClientErrorType> cause = std::nullopt);
    QString message() const { return _message; }
    std::optional<ClientErrorType> cause() const { return _cause; }

private:
    QString _message;
    std::optional<ClientErrorType> _cause;
};

// Every route of a request failed. Text form "<title>: <message>".
class ConnectionFailedException : public TransportException {
public:
    ConnectionFailedException(QString title, QString message, bool requestMayHaveBeenSent = true);
    QString title() const { return _title; }
    QString message() const { return _message; }

private:
    QString _title;
    QString _message;
};

// The text that a caller shows for a request that failed with `error`: the transport's own text for a
// time-out ("请求超时") or a reply over its size cap, `fallback` for everything else.
QString requestFailureText(const std::exception& error, const QString& fallback);

// The text of any exception for a log line.
QString exceptionText(const std::exception& error);

}  // namespace app
