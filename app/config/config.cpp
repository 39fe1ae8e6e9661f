/*
 * Obtains the application configuration by walking an ordered list of sources and returning the
 * first one that reads. loadConfig fetches an item over HTTP or as a DNS TXT record, hands the
 * text to parseContent, and turns to loadLocalOrDefault when the list is empty or used up.
 * parseContent tries plain JSON first, then AES decryption with the custom and the default key
 * pair; both routes end in readDocument, which reports to the recorder's callbacks. Failures
 * travel as exceptions up to the level that can try the next candidate. The settings sit in one
 * static value that setSettings replaces for later calls.
 */
#include "config/config.h"

#include "config/aes_cipher.h"
#include "config/asset_bundle.h"
#include "config/crypto_config.h"
#include "config_build_settings.h"
#include "log/log.h"
#include "platform/network.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"Config", message);
}

Config::Settings& settingsStorage()
{
    // Built on first use, so the settings exist even when another static initializer asks for
    // them. Nothing here locks the value against a setSettings call on another thread.
    static Config::Settings value = Config::defaultSettings();
    return value;
}

// Deletion is left to the event loop because the coroutine may be resumed from the reply's own
// finished signal, where a direct delete would destroy the object that is still emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

struct TextReply {
    int status = 0;
    QString body;
};

// One GET with the given headers, bounded as a whole (body included) by the time-out.
QCoro::Task<TextReply> getText(QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                               std::chrono::milliseconds timeout)
{
    // The URL and the headers are taken by value because a coroutine's reference parameters could
    // dangle once it suspends. A bad URL or another scheme raises before a request is made.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        throw ConfigLoadError(QStringLiteral("无效的 URL: ") + url.toString());
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(networkManager().get(request));
    const bool finished = co_await qCoro(reply.get()).waitForFinished(timeout);
    if (!finished) {
        reply->abort();
        throw ConfigLoadError(QStringLiteral("请求超时 (%1 ms)").arg(timeout.count()));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status attribute no HTTP response arrived, as with a failed connection, so Qt's
    // error text is raised. An error status such as 404 is returned normally and left to the
    // caller to judge.
    if (!status.isValid())
        throw ConfigLoadError(reply->errorString());
    TextReply result;
    result.status = status.toInt();
    result.body = Config::decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
    co_return result;
}

// "(a, b, c)": the top-level keys as the log shows them.
QString keysText(const Json& object)
{
    QStringList keys;
    for (const auto& item : object.items())
        keys << QString::fromStdString(item.key());
    return QLatin1Char('(') + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Reads one decoded document, logging its keys and recording what the service keeps of it.
AppConfig readDocument(const Json& object, const ConfigLoadRecorder& recorder)
{
    log(QStringLiteral("JSON keys: ") + keysText(object));
    const bool hasCampus = object.contains("campusNetwork");
    log(QStringLiteral("campusNetwork 存在: ") + (hasCampus ? QStringLiteral("true") : QStringLiteral("false")));
    if (hasCampus)
        log(QStringLiteral("campusNetwork 值: ") + ConfigJson::textForm(object.at("campusNetwork")));
    // Called before fromJson so that the raw object is recorded even if the reading raises. In one
    // walk it can therefore be called for a source that then fails and again for the next one.
    if (recorder.rawConfigJson)
        recorder.rawConfigJson(object);
    ConfigParseResult result = AppConfig::fromJson(object);
    // Called with a count of 0 as well, so the receiver also hears of a reading in which no
    // section failed.
    if (recorder.failedSections)
        recorder.failedSections(result.failedSectionNames, result.failedSectionCount);
    if (result.failedSectionCount > 0) {
        log(QStringLiteral("⚠️ 解析失败字段数: %1").arg(result.failedSectionCount));
        log(QStringLiteral("⚠️ 失败字段: [") + result.failedSectionNames.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    return std::move(result.config);
}

// A decrypted text counts as a document only when it begins like one.
bool looksLikeJsonDocument(const QString& text)
{
    // Looks at the first non-blank character and nothing more. A decrypted list passes here, but
    // parseContent later refuses it because the document must be an object.
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(u'{') || trimmed.startsWith(u'[');
}

}  // namespace

Config::Settings Config::defaultSettings()
{
    // The source list comes from the build settings, and the two time-outs keep the struct's
    // initial 8000 ms and 5000 ms. The resolvers are asked in the order given here.
    Settings value;
    value.sourceUrls = QString::fromUtf8(build::kConfigSourceUrls);
    value.dohResolvers = {QStringLiteral("https://cloudflare-dns.com/dns-query"),
                          QStringLiteral("https://dns.google/resolve")};
    return value;
}

const Config::Settings& Config::settings()
{
    return settingsStorage();
}

void Config::setSettings(Settings value)
{
    settingsStorage() = std::move(value);
}

void Config::resetSettings()
{
    settingsStorage() = defaultSettings();
}

QString Config::builtinSourceUrls()
{
    return settings().sourceUrls;
}

QStringList Config::sourceItems(const QString& listText)
{
    // Blank parts vanish, so "a, ,b," gives the two items "a" and "b", and an empty text gives an
    // empty list.
    QStringList items;
    for (const QString& part : listText.split(QLatin1Char(','))) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

QString Config::decodeBody(const QByteArray& body, const QString& contentType)
{
    // Captures the charset name without an opening quote and stops at a quote, a semicolon or
    // white space: from "text/plain; charset="GBK"; x=1" it takes "GBK", which is then lowered to
    // "gbk". Without a match the capture is empty and the body is read as UTF-8.
    static const QRegularExpression charsetPattern(QString::fromUtf8(R"(charset\s*=\s*"?([^";\s]+))"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QString charset = charsetPattern.match(contentType).captured(1).toLower();
    QString text;
    if (charset == u"iso-8859-1" || charset == u"latin1" || charset == u"latin-1" || charset == u"iso8859-1"
        || charset == u"l1") {
        text = QString::fromLatin1(body);
    } else if (charset.isEmpty() || charset == u"utf-8" || charset == u"utf8") {
        text = QString::fromUtf8(body);
    } else {
        // Other names are looked up among the converters that Qt knows; a name it does not know
        // falls back to UTF-8 instead of failing the source.
        QStringDecoder decoder(charset.toLatin1().constData());
        text = decoder.isValid() ? decoder.decode(body) : QString::fromUtf8(body);
    }
    // trimmed() does not remove a byte-order mark, so one left here would hide the leading "{"
    // from the plain JSON test in parseContent.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QCoro::Task<QString> Config::fetchContent(QString item)
{
    if (!item.startsWith(QStringLiteral("http://")) && !item.startsWith(QStringLiteral("https://"))) {
        log(QStringLiteral("🔍 检测到 DNS TXT 记录格式: ") + item);
        co_return co_await fetchDnsTxt(item);
    }
    const TextReply reply = co_await getText(QUrl(item), {}, settings().fetchTimeout);
    // Other success codes such as 204 are refused too; the exception makes loadConfig go on to its
    // next item.
    if (reply.status != 200)
        throw ConfigLoadError(QStringLiteral("HTTP %1").arg(reply.status));
    co_return reply.body;
}

QCoro::Task<QString> Config::fetchDnsTxt(QString name)
{
    // A copy, because the loop suspends while it waits for replies, and a setSettings call in the
    // meantime would replace the list being iterated. The time-out applies per request, so with
    // two resolvers at 5000 ms one name can take about 10 seconds.
    const Settings current = settings();
    for (const QString& resolver : current.dohResolvers) {
        log(QStringLiteral("🌐 尝试 DoH 服务: ") + resolver);
        std::optional<QString> found;
        try {
            QUrl url(resolver);
            // Starting from the resolver's own query keeps parameters that its URL already
            // carries; name and type are added after them.
            QUrlQuery query(url);
            query.addQueryItem(QStringLiteral("name"), name);
            query.addQueryItem(QStringLiteral("type"), QStringLiteral("TXT"));
            url.setQuery(query);
            QList<QPair<QByteArray, QByteArray>> headers;
            // Asks for the JSON form of the answer, which the code below parses, rather than the
            // binary DNS message format.
            headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/dns-json")));
            const TextReply reply = co_await getText(url, headers, current.dohTimeout);
            if (reply.status != 200)
                continue;
            const Json document = Json::parse(reply.body.toStdString());
            if (!document.is_object())
                throw ConfigLoadError(QStringLiteral("DoH 响应不是 JSON 对象"));
            const Json& answers = ConfigJson::member(document, "Answer");
            if (answers.is_null() || (answers.is_array() && answers.empty())) {
                log(QStringLiteral("⚠️ DNS TXT 记录为空"));
                continue;
            }
            if (!answers.is_array())
                throw ConfigLoadError(QStringLiteral("DoH 响应的 Answer 不是列表"));
            QStringList collected;
            for (const Json& answer : answers) {
                if (!answer.is_object())
                    throw ConfigLoadError(QStringLiteral("DoH 响应的记录不是对象"));
                const Json& type = ConfigJson::member(answer, "type");
                const Json& data = ConfigJson::member(answer, "data");
                // 16 is the DNS type number of TXT. An answer can also hold other records, such as
                // the CNAME that led to the text, and these are skipped rather than treated as
                // errors.
                if (!type.is_number() || type.get<double>() != 16 || data.is_null())
                    continue;
                if (!data.is_string())
                    throw ConfigLoadError(QStringLiteral("DoH 响应的 data 不是文本"));
                QString text = QString::fromStdString(data.get<std::string>());
                // A long TXT record is made of several quoted strings. The outer quotes go first,
                // then the joints between the strings: "abc" "def" becomes abc" "def and then
                // abcdef.
                if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
                    text = text.mid(1, text.size() - 2);
                text.remove(QStringLiteral("\" \""));
                collected << text;
            }
            if (collected.isEmpty()) {
                log(QStringLiteral("⚠️ 未找到 TXT 类型记录"));
                continue;
            }
            // Several TXT records are joined without a separator in the order of the answer, so a
            // document split over records depends on that order.
            found = collected.join(QString());
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ DoH 查询失败 (%1): %2").arg(resolver, QString::fromUtf8(e.what())));
            // A time-out, broken JSON or an unexpected shape costs just this resolver; the next
            // one is still asked.
            continue;
        }
        log(QStringLiteral("✅ DNS TXT 记录获取成功，长度: %1").arg(found->size()));
        co_return *found;
    }
    // Reached when no resolver gave a text, which includes an empty resolver list.
    throw ConfigLoadError(QStringLiteral("所有 DoH 服务均失败，无法获取 DNS TXT 记录: ") + name);
}

std::optional<QString> Config::decryptCbc(const QString& text, const QString& key, const QString& iv)
{
    try {
        const auto cipher = AesCipher::decodeBase64Strict(text.trimmed().toLatin1());
        if (!cipher || cipher->isEmpty())
            throw CipherError("FormatException: Invalid Base64 text");
        const QByteArray plain = AesCipher::cbcDecrypt(*cipher, key.toUtf8(), iv.toUtf8());
        // Checked before the conversion because fromUtf8 does not fail on malformed bytes; it puts
        // replacement characters in their place, and a wrong key's output would pass as text.
        if (!AesCipher::isValidUtf8(plain))
            throw CipherError("Decrypted bytes are not valid UTF-8 text");
        return QString::fromUtf8(plain);
    } catch (const CipherError& e) {
        QString message = e.message();
        // Keeps the log line short: a message of 60 characters is cut to its first 50 plus "...".
        if (message.size() > 50)
            message = message.left(50) + QStringLiteral("...");
        log(QStringLiteral("⚠️ 解密尝试失败: ") + message);
        return std::nullopt;
    }
}

std::optional<QString> Config::restoreProtectedContent(const QString& text)
{
    log(QStringLiteral("🔐 开始处理受保护的配置内容..."));
    log(QStringLiteral("🔑 使用自定义 key (长度: %1)").arg(CryptoConfig::customKey().size()));
    // A pair counts only when it gives a JSON document: a wrong key whose output happens to end in
    // valid padding must not win over the next pair.
    auto attempt = [&](const QString& key, const QString& iv) -> std::optional<QString> {
        std::optional<QString> plain = decryptCbc(text, key, iv);
        if (plain && !looksLikeJsonDocument(*plain)) {
            log(QStringLiteral("⚠️ 解密尝试失败: 解密结果不是 JSON 文档"));
            return std::nullopt;
        }
        return plain;
    };
    // The custom pair goes first and the default pair is tried only if it fails. The log gets the
    // key lengths, not the keys.
    if (auto plain = attempt(CryptoConfig::customKey(), CryptoConfig::customIv())) {
        log(QStringLiteral("✅ 解密成功！原始: %1 → 解密后: %2").arg(text.size()).arg(plain->size()));
        return plain;
    }
    log(QStringLiteral("🔄 自定义 key 解密失败，回退尝试默认 key..."));
    log(QStringLiteral("🔑 使用默认 key (长度: %1)").arg(CryptoConfig::defaultKey().size()));
    if (auto plain = attempt(CryptoConfig::defaultKey(), CryptoConfig::defaultIv())) {
        log(QStringLiteral("✅ 使用默认 key/iv 解密成功！原始: %1 → 解密后: %2").arg(text.size()).arg(plain->size()));
        return plain;
    }
    log(QStringLiteral("❌ 默认 key/iv 也无法解密"));
    log(QStringLiteral("❌ 所有 key/iv 都无法解密，将降级到本地配置"));
    return std::nullopt;
}

AppConfig Config::parseContent(const QString& text, const ConfigLoadRecorder& recorder)
{
    const QString trimmed = text.trimmed();
    log(QStringLiteral("开始解析配置，内容长度: %1").arg(trimmed.size()));
    log(QStringLiteral("内容前20字符: %1...").arg(trimmed.left(20)));

    if (trimmed.startsWith(u'{')) {
        // An exception here, even one from readDocument after the JSON parsed well, is logged and
        // the text goes on to decryption. The caller then sees the outcome of that route, not this
        // error.
        try {
            const Json object = Json::parse(trimmed.toStdString());
            if (!object.is_object())
                throw ConfigLoadError(QStringLiteral("配置内容不是 JSON 对象"));
            log(QStringLiteral("✓ 解析为明文 JSON 成功"));
            return readDocument(object, recorder);
        } catch (const std::exception& e) {
            log(QStringLiteral("JSON 解析失败: %1，尝试处理...").arg(QString::fromUtf8(e.what())));
        }
    }

    log(QStringLiteral("检测为处理后的格式，开始还原..."));
    const std::optional<QString> restored = restoreProtectedContent(trimmed);
    if (!restored || restored->isEmpty()) {
        log(QStringLiteral("✗ 配置解析失败"));
        throw ConfigLoadError(QStringLiteral("Failed to parse config content"));
    }
    log(QStringLiteral("✓ 还原成功，长度: %1").arg(restored->size()));
    // Not guarded like the plain route: a parse or reading error in the decrypted text leaves the
    // method, and the callers count the source as failed.
    const Json object = Json::parse(restored->toStdString());
    if (!object.is_object())
        throw ConfigLoadError(QStringLiteral("配置内容不是 JSON 对象"));
    log(QStringLiteral("✓ JSON 解析成功"));
    return readDocument(object, recorder);
}

QCoro::Task<AppConfig> Config::loadConfig(ConfigLoadRecorder recorder)
{
    const QStringList items = sourceItems(builtinSourceUrls());
    if (items.isEmpty()) {
        log(QStringLiteral("未配置 OSS URL，使用本地配置"));
    } else {
        for (const QString& item : items) {
            log(QStringLiteral("尝试从 OSS 加载: ") + item);
            // Set only when fetching and parsing both succeed, so the origin callback below runs
            // once, for the source that wins, and not for those that failed before it.
            std::optional<AppConfig> loaded;
            try {
                const QString text = co_await fetchContent(item);
                loaded = parseContent(text, recorder);
            } catch (const std::exception& e) {
                log(QStringLiteral("❌ OSS 加载失败 (%1): %2").arg(item, QString::fromUtf8(e.what())));
                continue;
            }
            log(QStringLiteral("✅ OSS 加载成功: ") + item);
            if (recorder.origin)
                recorder.origin(ConfigLoadOrigin::remote);
            co_return std::move(*loaded);
        }
        log(QStringLiteral("所有 OSS 都失败，降级到本地配置"));
    }
    // Reached with an empty source list or after the last item failed. The recorder can be moved
    // because nothing uses it afterwards.
    co_return co_await loadLocalOrDefault(std::move(recorder));
}

QCoro::Task<AppConfig> Config::loadLocalOrDefault(ConfigLoadRecorder recorder)
{
    // Stays empty when the asset cannot be read or parsed. The exception is reduced to its text
    // for the log, and the built-in default is returned instead.
    std::optional<AppConfig> local;
    QString failure;
    try {
        local = co_await loadLocalConfig(recorder);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (local) {
        if (recorder.origin)
            recorder.origin(ConfigLoadOrigin::asset);
        co_return std::move(*local);
    }
    logLine(u"AppConfigService", QStringLiteral("Local config also failed: ") + failure);
    logLine(u"AppConfigService", QStringLiteral("Using default config as final fallback"));
    // For the built-in default only the origin is reported; raw JSON or failed sections recorded
    // by an earlier attempt are not replaced here.
    if (recorder.origin)
        recorder.origin(ConfigLoadOrigin::builtinDefault);
    co_return AppConfig(AppConfig::builtinDefault());
}

QCoro::Task<AppConfig> Config::loadLocalConfig(ConfigLoadRecorder recorder)
{
    const QString path = QString::fromLatin1(kLocalConfigAsset);
    log(QStringLiteral("从本地文件加载: ") + path);
    // The asset is read synchronously and goes through the same parser as a remote text, so it may
    // be plain or encrypted. An exception is stored in the task and raised again where
    // loadLocalOrDefault awaits it.
    const QString text = AssetBundle::loadString(path);
    log(QStringLiteral("本地文件读取成功，长度: %1").arg(text.size()));
    co_return parseContent(text, recorder);
}

}  // namespace app
