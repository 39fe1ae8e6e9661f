/*
 * Turns raw values from the shop into strings the pages can display: reduced HTML, checked cover
 * addresses and inline pictures. The functions keep no state between calls apart from constant
 * patterns and the tag list, and the two that build addresses return an empty string when there is
 * nothing to show.
 */
#include "card_shop_text.h"

#include "panel/faka_api.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace app::CardShopText {

// Works in passes: comments go first, then whole blocks with their content, then each remaining
// tag is rebuilt from its bare name. For example, <p style="x">Hi <img src="y"><a
// href="z">go</a></p> becomes <p>Hi <u>go</u></p>, and the bracket in "a < b" becomes an entity.
QString inertDescription(const QString& html)
{
    // A comment that is never closed matches up to the end of the text.
    static const QRegularExpression comments(QStringLiteral("<!--[\\s\\S]*?(-->|$)"));
    // The back reference \1 makes a block end at the closing tag of its own name; without one, the
    // block runs to the end of the text.
    static const QRegularExpression blocks(
        QStringLiteral("<(script|style|iframe|object|embed|head|title|svg|math|noscript|template|textarea|select)\\b"
                       "[\\s\\S]*?(</\\1\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)\\b[^>]*>"));
    static const QSet<QString> kept{
        QStringLiteral("p"),     QStringLiteral("br"),   QStringLiteral("b"),      QStringLiteral("strong"),
        QStringLiteral("i"),     QStringLiteral("em"),   QStringLiteral("u"),      QStringLiteral("s"),
        QStringLiteral("del"),   QStringLiteral("ul"),   QStringLiteral("ol"),     QStringLiteral("li"),
        QStringLiteral("h1"),    QStringLiteral("h2"),   QStringLiteral("h3"),     QStringLiteral("h4"),
        QStringLiteral("h5"),    QStringLiteral("h6"),   QStringLiteral("span"),   QStringLiteral("div"),
        QStringLiteral("pre"),   QStringLiteral("code"), QStringLiteral("blockquote"), QStringLiteral("hr"),
        QStringLiteral("small"), QStringLiteral("sub"),  QStringLiteral("sup"),    QStringLiteral("table"),
        QStringLiteral("tr"),    QStringLiteral("td"),   QStringLiteral("th"),     QStringLiteral("tbody"),
        QStringLiteral("thead"),
    };
    QString text = html;
    text.remove(comments);
    text.remove(blocks);
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = tag.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous tag and this one; a tag that is neither a link nor
        // in the kept list adds nothing itself, but its inner text stays.
        out += text.mid(at, match.capturedStart() - at);
        at = match.capturedEnd();
        const bool closing = !match.captured(1).isEmpty();
        const QString name = match.captured(2).toLower();
        if (name == QLatin1String("a"))
            out += closing ? QStringLiteral("</u>") : QStringLiteral("<u>");
        else if (kept.contains(name))
            out += QLatin1Char('<') + (closing ? QStringLiteral("/") : QString()) + name + QLatin1Char('>');
    }
    // The rest after the last tag, or the whole text when no tag matched and at is still 0.
    out += text.mid(at);
    // What is left of an angle bracket is text, not markup.
    out.replace(QRegularExpression(QStringLiteral("<(?!/?[a-z0-9]+>)")), QStringLiteral("&lt;"));
    return out;
}

QString coverUrl(const QString& pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return {};
    // The address is resolved before the checks, so they apply to the final URL and not to the
    // path as given.
    const QUrl url(FakaApi::resolve(pathOrUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    // The encoded form is plain ASCII: non-ASCII characters in a path come out percent-encoded.
    return url.toString(QUrl::FullyEncoded);
}

QString imageDataUrl(const QByteArray& bytes)
{
    // Without this, no picture would yield a bare "data:" prefix instead of "". The three bytes
    // "abc" give the prefix followed by YWJj.
    if (bytes.isEmpty())
        return {};
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

}  // namespace app::CardShopText
