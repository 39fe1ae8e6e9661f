#include "panel/network_exceptions.h"

namespace app {

QString clientErrorTypeName(ClientErrorType type)
{
    switch (type) {
    case ClientErrorType::connectionTimeout: return QStringLiteral("connectionTimeout");
    case ClientErrorType::sendTimeout: return QStringLiteral("sendTimeout");
    case ClientErrorType::receiveTimeout: return QStringLiteral("receiveTimeout");
    case ClientErrorType::badCertificate: return QStringLiteral("badCertificate");
    case ClientErrorType::badResponse: return QStringLiteral("badResponse");
    case ClientErrorType::cancel: return QStringLiteral("cancel");
    case ClientErrorType::connectionError: return QStringLiteral("connectionError");
    case ClientErrorType::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

TransportException::TransportException(const QString& text, bool requestMayHaveBeenSent)
    : std::runtime_error(text.toStdString()), _text(text), _mayHaveBeenSent(requestMayHaveBeenSent)
{
}

ClientError::ClientError(ClientErrorType type, QString message, std::optional<HttpResponse> response,
                         bool requestMayHaveBeenSent)
    : TransportException(QStringLiteral("ClientError[%1]: %2").arg(clientErrorTypeName(type), message),
                         requestMayHaveBeenSent),
      _type(type), _message(std::move(message)), _response(std::move(response))
{
}

NetworkException::NetworkException(QString message, bool requestMayHaveBeenSent)
    : TransportException(message, requestMayHaveBeenSent), _message(std::move(message))
{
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
