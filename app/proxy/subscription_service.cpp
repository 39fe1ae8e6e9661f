/*
 * Turns the bytes of a subscription answer into text, undoes Base64 where it applies, and tells
 * Clash YAML from a share-link list before the nodes are parsed. documentFromResponse hands a 200
 * body to documentFromBody, whose text later goes through nodesFromDocument into a Subscription,
 * either at once or on a worker thread. A bad status or an error page throws, whereas failed
 * Base64 decoding falls back to the text as received. Of the functions here, only
 * generateClashConfig reads a member, the cached document; the text functions work from their
 * arguments.
 */
#include "proxy/subscription_service.h"

#include "log/background_work.h"
#include "log/log.h"
#include "log/redaction.h"
#include "proxy/clash_config_service.h"
#include "proxy/subscription_codec.h"

#include <QStringDecoder>

namespace app {

SubscriptionFetchError::SubscriptionFetchError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

QCoro::Task<QString> SubscriptionService::generateClashConfig(Subscription subscription)
{
    // Copied before the co_await, so a fetch or clearCache() during the suspension cannot change
    // the text in use. No cached document is passed on as an empty string.
    const QString cached = _cachedConfig.value_or(QString());
    co_return co_await ClashConfigService::instance().generateForSubscription(subscription.nodes(), cached);
}

namespace {

// The charset parameter of a Content-Type, lower-cased; empty when there is none.
QString charsetOf(const QString& contentType)
{
    // Part 0 is the media type, so the search starts at 1: `text/plain; Charset="GBK"` gives
    // "gbk".
    const QStringList parts = contentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0 || part.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

// The text holds "proxies:" or "mixed-port:" anywhere: one pass from colon to colon, the words
// compared before each colon.
bool containsClashKey(QStringView text)
{
    // The length test must come first, because sliced() needs a start within the text: in "s:" the
    // colon is at 1, less than the 7 characters of "proxies".
    const auto endsWith = [&](qsizetype end, QLatin1StringView word) {
        return end >= word.size() && text.sliced(end - word.size(), word.size()) == word;
    };
    for (qsizetype colon = subscription_codec::indexOf(text, u':'); colon >= 0;
         colon = subscription_codec::indexOf(text, u':', colon + 1)) {
        // The letter before the colon rules out almost every colon of a share link at once.
        const char16_t last = colon > 0 ? text[colon - 1].unicode() : 0;
        // The word is not tied to the start of a line, so "#proxies:" in a link's name matches
        // too; isClashYaml settles that case with isShareLinkList.
        if ((last == u's' && endsWith(colon, QLatin1StringView("proxies")))
            || (last == u't' && endsWith(colon, QLatin1StringView("mixed-port"))))
            return true;
    }
    return false;
}

// Compares with lower-case names only and relies on charsetOf having lowered the value.
bool isLatin1Name(const QString& charset)
{
    return charset == u"iso-8859-1" || charset == u"iso8859-1" || charset == u"latin1"
        || charset == u"latin-1" || charset == u"l1" || charset == u"iso_8859-1";
}

}  // namespace

QString SubscriptionService::decodeBody(const QByteArray& body, const QString& contentType)
{
    const QString charset = charsetOf(contentType);
    if (isLatin1Name(charset))
        return QString::fromLatin1(body);
    // A character set that Qt has no decoder for falls through to UTF-8 instead of failing.
    if (!charset.isEmpty() && charset != u"utf-8" && charset != u"utf8") {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // A leading byte-order mark is dropped by the decoder.
    QStringDecoder utf8(QStringConverter::Utf8);
    // decode() gives a lazy object that refers to the decoder; the QString return type converts it
    // while the decoder still exists. Malformed bytes become U+FFFD, so this step does not fail.
    return utf8.decode(body);
}

bool SubscriptionService::isCdnErrorPage(const QString& contentType, const QString& body)
{
    // The size counts UTF-16 units of the decoded text, not bytes; a page of exactly 1024 is taken
    // as a document.
    if (!contentType.contains(u"text/html") || body.size() >= 1024)
        return false;
    const QString lower = body.toLower();
    // Lower case to match the lowered body, and left open at the end so that "<title>404 Not
    // Found" is found.
    static const char16_t* const markers[] = {u"<title>403", u"<title>404", u"<title>405",
                                              u"<title>502", u"<title>503", u"nginx</center>"};
    for (const char16_t* marker : markers) {
        if (lower.contains(QStringView(marker)))
            return true;
    }
    return false;
}

bool SubscriptionService::needsBase64Decoding(const QString& text)
{
    // A ": " anywhere (a mapping of YAML) means plain text. Colons are rare in Base64 bodies, so the
    // search goes from colon to colon.
    for (qsizetype colon = subscription_codec::indexOf(text, u':'); colon >= 0;
         colon = subscription_codec::indexOf(text, u':', colon + 1)) {
        if (colon + 1 < text.size() && text[colon + 1] == u' ')
            return false;
    }
    // Catches YAML whose first key is followed by a line break and whose entries hold no ": ".
    return !text.startsWith(u"proxies:");
}

std::optional<QString> SubscriptionService::decodeBase64Document(const QString& text, QString* error)
{
    const std::optional<QByteArray> bytes = subscription_codec::decodeBase64Document(text);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("不是有效的 Base64 内容");
        return std::nullopt;
    }
    if (std::optional<QString> decoded = subscription_codec::decodeUtf8(*bytes))
        return decoded;
    // Line by line: a line with a malformed byte keeps its readable part (the byte becomes U+FFFD)
    // and costs no other line. Bytes of which no line is valid UTF-8 are no text document.
    QString decoded;
    // Enough for the whole result: UTF-8 never takes fewer bytes than the UTF-16 units it decodes
    // to.
    decoded.reserve(bytes->size());
    int damaged = 0;
    int readable = 0;
    bool first = true;
    // Splitting the raw bytes is sound because 0x0A never occurs inside a multi-byte UTF-8
    // sequence.
    for (const QByteArray& line : bytes->split('\n')) {
        if (!first)
            decoded += u'\n';
        first = false;
        if (std::optional<QString> strict = subscription_codec::decodeUtf8(line)) {
            decoded += *strict;
            // Blank lines are valid UTF-8 but prove nothing, so they do not count. Bytes FF 0A FF
            // leave readable at 0 and give none; 61 0A FF gives "a", a line break and U+FFFD.
            readable += strict->trimmed().isEmpty() ? 0 : 1;
        } else {
            decoded += QString::fromUtf8(line);
            ++damaged;
        }
    }
    if (readable == 0) {
        if (error)
            *error = QStringLiteral("解码结果不是有效的 UTF-8 文本");
        return std::nullopt;
    }
    appLog(QStringLiteral("⚠️ Base64 解码结果有 %1 行含无效的 UTF-8 字节，已替换为 U+FFFD").arg(damaged));
    return decoded;
}

QString SubscriptionService::documentFromBody(const QByteArray& body, const QString& contentType)
{
    const QString text = decodeBody(body, contentType);
    // Tested before Base64, since a page that fails to decode would otherwise be returned as a
    // document.
    if (isCdnErrorPage(contentType, text)) {
        appLog(QStringLiteral("║ ⚠️ 检测到 CDN 伪 200 错误页，视为失败 (Content-Type: %1)\n%2").arg(contentType, text));
        throw SubscriptionFetchError(
            QStringLiteral("CDN error page (HTTP 200 but HTML error: %1 bytes)").arg(text.size()));
    }
    if (!needsBase64Decoding(text)) {
        appLog(QStringLiteral("║ ℹ️ 内容已是明文格式，无需 Base64 解码"));
        return text;
    }
    QString error;
    if (std::optional<QString> decoded = decodeBase64Document(text.trimmed(), &error)) {
        appLog(QStringLiteral("║ ✅ Base64 解码成功，解码后长度: %1").arg(decoded->size()));
        return *decoded;
    }
    appLog(QStringLiteral("║ ⚠️ Base64 解码失败: %1，使用原始内容").arg(error));
    // Also the normal way out for a plain share-link list; the text goes back untrimmed.
    return text;
}

QString SubscriptionService::documentFromResponse(int status, const QByteArray& body, const QString& contentType)
{
    // Other 2xx codes fail too. The body is decoded here only for the log, shortened and redacted
    // by bodyForLog.
    if (status != 200) {
        appLog(QStringLiteral("║ ❌ HTTP 请求失败！ 状态码: %1, 响应: %2")
                   .arg(status)
                   .arg(redaction::bodyForLog(decodeBody(body, contentType), 500)));
        throw SubscriptionFetchError(QStringLiteral("HTTP %1").arg(status));
    }
    return documentFromBody(body, contentType);
}

// Takes text that is already decoded, so unlike documentFromBody it has no character set or error
// page to check, and it never throws for the content.
QString SubscriptionService::decodeIfBase64(const QString& text)
{
    if (!needsBase64Decoding(text))
        return text;
    QString error;
    if (std::optional<QString> decoded = decodeBase64Document(text.trimmed(), &error)) {
        appLog(QStringLiteral("[SubscriptionService] ✅ Base64 解码成功"));
        return *decoded;
    }
    appLog(QStringLiteral("[SubscriptionService] Base64 解码失败: %1，使用原始内容").arg(error));
    return text;
}

QList<ProxyNode> SubscriptionService::nodesFromDocument(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Decided once and passed to parseDocument, which spares a second scan of the text.
    const bool clashYaml = isClashYaml(text);
    if (clashYaml)
        appLog(QStringLiteral("[SubscriptionService] ✅ 收到 Clash YAML 格式"));
    else
        appLog(QStringLiteral("[SubscriptionService] ℹ️ 收到 Base64/URI 格式，将使用客户端配置生成完整 Clash 配置"));
    return parseDocument(text, clashYaml);
}

Subscription SubscriptionService::subscriptionFromDocument(const QString& text)
{
    QList<ProxyNode> nodes = nodesFromDocument(text);
    if (nodes.isEmpty())
        return Subscription::empty();
    return Subscription::real(std::move(nodes));
}

QCoro::Task<Subscription> SubscriptionService::readSubscription(QString text)
{
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
    QCoro::Task<QList<ProxyNode>> reading = runInBackground([text = std::move(text)] { return nodesFromDocument(text); });
    // The worker's lambda owns the moved text, so the caller's string need not outlive the
    // suspension.
    QList<ProxyNode> nodes = co_await std::move(reading);
    // Made here: the subscription's dates come from the process clock.
    if (nodes.isEmpty())
        co_return Subscription::empty();
    co_return Subscription::real(std::move(nodes));
}

bool SubscriptionService::isClashYaml(const QString& text)
{
    // The key search runs first, so a document without either key is never split into lines.
    if (text.isEmpty() || !containsClashKey(text))
        return false;
    return !isShareLinkList(text);
}

bool SubscriptionService::isShareLinkList(const QString& text)
{
    bool sawLink = false;
    // The lines are views into text, without copies. A byte-order mark is cut off because it would
    // hide a key at the start of the line.
    for (QStringView line : QStringView(text).tokenize(u'\n')) {
        if (line.startsWith(u'\uFEFF'))
            line = line.mid(1);
        // A top-level key of a Clash document settles it.
        if (line.startsWith(u"proxies:") || line.startsWith(u"mixed-port:"))
            return false;
        // After the first link the scheme test is skipped, but the loop goes on: a top-level key
        // further down still makes the answer false.
        if (!sawLink && !linkScheme(line.trimmed()).isEmpty())
            sawLink = true;
    }
    return sawLink;
}

QString SubscriptionService::linkScheme(QStringView line)
{
    const qsizetype end = line.indexOf(u"://");
    // Position 0 means no scheme before "://"; the limit of 32 turns away lines where "://" comes
    // late, inside other text.
    if (end <= 0 || end > 32)
        return {};
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = line[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!(letter || (i > 0 && other)))
            return {};
    }
    return line.left(end).toString();
}

}  // namespace app
