/*
 * Turns a reply's raw body into text and gives the log a form of the reply that holds only status
 * and size. Decoding reads the content type from the reply's own headers, picks out the charset
 * and has two fallbacks: UTF-8 when no charset is named, Latin-1 when the named one has no
 * decoder.
 */
#include "panel/http_response.h"

#include <QStringDecoder>

namespace app {

namespace {

// The charset parameter of a content type ("text/html; charset=gbk" gives "gbk"), empty when none.
QString charsetOf(const QString& contentType)
{
    const auto parts = contentType.split(u';');
    // Starts at 1 because part 0 is the media type; the first charset parameter wins.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        if (part.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        // The size test leaves a lone quote alone, since that one character is both start and end.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

QString HttpResponse::header(const QString& name) const
{
    return headers.value(name.toLower());
}

QString HttpResponse::text() const
{
    return decodeBodyText(body, header(QStringLiteral("content-type")));
}

QString decodeBodyText(const QByteArray& body, const QString& contentType)
{
    const QString charset = charsetOf(contentType);
    if (charset.isEmpty())
        return QString::fromUtf8(body);
    QStringDecoder decoder(charset.toLatin1().constData());
    // Latin-1 maps every byte to one character, so this branch yields text for whatever bytes
    // arrive.
    if (!decoder.isValid())
        return QString::fromLatin1(body);
    return decoder.decode(body);
}

QString bodySizeForLog(qsizetype bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString replyForLog(const HttpResponse& response)
{
    return QStringLiteral("HTTP %1, ").arg(response.statusCode) + bodySizeForLog(response.body.size());
}

}  // namespace app
