/*
 * Gives transport failures their text forms and picks what a caller or the log gets to see of
 * them. Each exception class composes its full text for the TransportException base, which keeps
 * it both as what() and as a QString, while the separate parts stay in the derived class.
 * requestFailureText and exceptionText accept a plain std::exception and recover the detail by
 * dynamic_cast.
 */
#include "panel/network_exceptions.h"

namespace app {

QString clientErrorTypeName(ClientErrorType type)
{
    // There is no default case, so a compiler can warn when a new enumerator has no name here; the
    // return after the switch serves values outside the enumeration.
    switch (type) {
    case ClientErrorType::connectionTimeout: return QStringLiteral("connectionTimeout");
    case ClientErrorType::sendTimeout: return QStringLiteral("sendTimeout");
    case ClientErrorType::receiveTimeout: return QStringLiteral("receiveTimeout");
    case ClientErrorType::badCertificate: return QStringLiteral("badCertificate");
    case ClientErrorType::badResponse: return QStringLiteral("badResponse");
    case ClientErrorType::cancel: return QStringLiteral("cancel");
    case ClientErrorType::connectionError: return QStringLiteral("connectionError");
    case ClientErrorType::unknown: return QStringLiteral("unknown");
    case ClientErrorType::responseTooLarge: return QStringLiteral("responseTooLarge");
    }
    return QStringLiteral("unknown");
}

TransportException::TransportException(const QString& text, bool requestMayHaveBeenSent)
    : std::runtime_error(text.toStdString()), _text(text), _mayHaveBeenSent(requestMayHaveBeenSent)
{
}

// The base is initialised before the members, so the text is built while message is still intact,
// and only then is message moved. Type receiveTimeout with message "slow" reads
// "ClientError[receiveTimeout]: slow".
ClientError::ClientError(ClientErrorType type, QString message, std::optional<HttpResponse> response,
                         bool requestMayHaveBeenSent)
    : TransportException(QStringLiteral("ClientError[%1]: %2").arg(clientErrorTypeName(type), message),
                         requestMayHaveBeenSent),
      _type(type), _message(std::move(message)), _response(std::move(response))
{
}

NetworkException::NetworkException(QString message, bool requestMayHaveBeenSent, std::optional<ClientErrorType> cause)
    : TransportException(message, requestMayHaveBeenSent), _message(std::move(message)), _cause(cause)
{
}

QString requestFailureText(const std::exception& error, const QString& fallback)
{
    std::optional<ClientErrorType> type;
    QString ownText;
    if (const auto* network = dynamic_cast<const NetworkException*>(&error)) {
        type = network->cause();
        ownText = network->message();
    } else if (const auto* client = dynamic_cast<const ClientError*>(&error)) {
        type = client->type();
        ownText = client->message();
    }
    // No type means that the error is neither of the two classes, as with
    // ConnectionFailedException, or is a NetworkException that no client failure led to.
    if (!type)
        return fallback;
    switch (*type) {
    case ClientErrorType::connectionTimeout:
    case ClientErrorType::sendTimeout:
    case ClientErrorType::receiveTimeout:
        return QStringLiteral("请求超时");
    // ownText comes from message() and not text(), which for a ClientError would put the
    // "ClientError[responseTooLarge]: " prefix before the user's text.
    case ClientErrorType::responseTooLarge:
        return ownText;
    default:
        return fallback;
    }
}

ConnectionFailedException::ConnectionFailedException(QString title, QString message, bool requestMayHaveBeenSent)
    : TransportException(title + QStringLiteral(": ") + message, requestMayHaveBeenSent), _title(std::move(title)), _message(std::move(message))
{
}

QString exceptionText(const std::exception& error)
{
    if (const auto* transport = dynamic_cast<const TransportException*>(&error))
        return transport->text();
    return QString::fromUtf8(error.what());
}

}  // namespace app
