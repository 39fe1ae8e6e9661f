/*
 * Turns rule text, typed locally or fetched by URL, into rule lines and keeps the sources, the
 * fetched lines and the merged result both in memory and in the encrypted store. init() loads the
 * members with what was saved, so it belongs before any change. A change to a source updates the
 * members, writes them to the store and ends in mergeRules(), which rebuilds the merged list. The
 * methods that store or fetch are coroutines, and other calls can run during a co_await;
 * addRemoteUrl() and refreshRemoteRules() therefore look at the URL list again after a fetch.
 */
#include "proxy/custom_rules_service.h"

#include "config/secure_storage.h"
#include "log/log.h"
#include "proxy/plain_text_get.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <exception>

namespace app {

namespace {

constexpr auto kTag = u"CustomRulesService";
// These names tie init() to the values written earlier: after a rename it finds nothing under the
// new name and starts without that part.
const QString kLocalKey = QStringLiteral("custom_rules_local");
const QString kUrlsKey = QStringLiteral("custom_rules_remote_urls");
const QString kCacheKey = QStringLiteral("custom_rules_remote_cache");
const QString kMergedKey = QStringLiteral("custom_rules_cached_merged");
const QString kHashKey = QStringLiteral("custom_rules_hash");

void log(const QString& message) { logLine(kTag, message); }

QString toJsonArray(const QStringList& list)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& item : list)
        array.push_back(item.toStdString());
    return QString::fromStdString(array.dump());
}

// A JSON array of texts; throws on anything else.
QStringList fromJsonArray(const nlohmann::ordered_json& value)
{
    // Both this check and get<std::string>() on a non-text item throw types derived from
    // std::exception, which the handlers in init() catch.
    if (!value.is_array())
        throw std::runtime_error("不是 JSON 数组");
    QStringList list;
    for (const auto& item : value)
        list << QString::fromStdString(item.get<std::string>());
    return list;
}

// Characters that may never appear in a rule line: control characters and the line and paragraph
// separators that a YAML reader would take as a line break.
bool hasControlCharacter(const QString& line)
{
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        // A tab (0x09) inside a line is below 0x20 and rejects it too; tabs and carriage returns
        // at the ends are already gone, because parseRules() trims first.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0xFEFF)
            return true;
    }
    return false;
}

// Written in upper case because parseRules() compares the upper-cased first field; a type absent
// from this list is logged and dropped.
const QStringList& knownTypes()
{
    static const QStringList types = {
        QStringLiteral("DOMAIN"), QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("DOMAIN-KEYWORD"),
        QStringLiteral("IP-CIDR"), QStringLiteral("IP-CIDR6"), QStringLiteral("GEOIP"), QStringLiteral("MATCH")};
    return types;
}

}  // namespace

CustomRulesService::CustomRulesService()
    : _fetcher([](QString url, std::chrono::milliseconds timeout) { return plainGetText(std::move(url), timeout); })
{
}

CustomRulesService& CustomRulesService::instance()
{
    // Created on the first call and never deleted, so it remains valid while other static objects
    // are destroyed at exit.
    static auto* service = new CustomRulesService();
    return *service;
}

// Clears the lists in memory only: the stored values stay, and so does a fetcher given to
// setFetcher().
void CustomRulesService::reset()
{
    _localRules.clear();
    _remoteUrls.clear();
    _remoteCache.clear();
    _mergedRules.clear();
}

QString CustomRulesService::fingerprint(const QString& localRules, const QStringList& urls)
{
    // Local text "a" with URLs x and y gives "a|x|y"; without URLs it is "a|". The fetched rules
    // are not part of it, so a refresh that brings other rules from the same URLs leaves the hash
    // unchanged.
    const QString source = localRules + QLatin1Char('|') + urls.join(QLatin1Char('|'));
    return QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Works line by line and drops what it can't use, so one bad line never costs the others and text
// without a usable rule gives an empty list. Lines that name no target get one here, which makes
// the result ready for the configuration.
QStringList CustomRulesService::parseRules(const QString& text)
{
    QStringList rules;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        QString line = raw.trimmed();
        // "payload:" is the heading of a YAML rule list; skipping it and stripping "- " below lets
        // the same parser read such lists and plain text.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line == QLatin1String("payload:"))
            continue;
        if (line.startsWith(QLatin1String("- ")))
            line = line.mid(2).trimmed();
        // "DOMAIN,a.com" gives two fields, type and value; a third field, where present, is a
        // target or an option.
        const QStringList fields = line.split(QLatin1Char(','));
        // A rule needs a type and a value, and no character that could end its line in the written
        // configuration.
        if (fields.size() < 2 || fields[1].trimmed().isEmpty() || hasControlCharacter(line)) {
            log(QStringLiteral("忽略格式错误的规则: %1").arg(line));
            continue;
        }
        const QString type = fields[0].toUpper();
        if (!knownTypes().contains(type)) {
            log(QStringLiteral("忽略未知规则类型: %1").arg(line));
            continue;
        }
        if (fields.size() == 2) {
            // MATCH has no value: its second field already is the target.
            if (type == QLatin1String("MATCH"))
                rules << line;
            else
                rules << line + QStringLiteral(",Vemra");
        } else if (fields.size() == 3 && fields[2].toLower() == QLatin1String("no-resolve")) {
            rules << fields[0] + QLatin1Char(',') + fields[1] + QStringLiteral(",Vemra,no-resolve");
        } else {
            rules << line;
        }
    }
    return rules;
}

// Each stored value is read and parsed on its own, so a damaged one is logged and the rest still
// load. Nothing is fetched or merged here.
QCoro::Task<void> CustomRulesService::init()
{
    if (const auto urls = co_await secureRead(kUrlsKey)) {
        try {
            _remoteUrls = fromJsonArray(nlohmann::ordered_json::parse(urls->toStdString()));
        } catch (const std::exception& e) {
            log(QStringLiteral("解析远程 URL 列表失败: %1").arg(QString::fromUtf8(e.what())));
            _remoteUrls.clear();
        }
    }
    _localRules = (co_await secureRead(kLocalKey)).value_or(QString());
    if (const auto cache = co_await secureRead(kCacheKey)) {
        _remoteCache.clear();
        try {
            const auto object = nlohmann::ordered_json::parse(cache->toStdString());
            if (!object.is_object())
                throw std::runtime_error("不是 JSON 对象");
            for (const auto& [url, rules] : object.items())
                _remoteCache.insert(QString::fromStdString(url), fromJsonArray(rules));
            log(QStringLiteral("已从缓存加载 %1 个远程 URL 的规则").arg(_remoteCache.size()));
        } catch (const std::exception& e) {
            log(QStringLiteral("解析远程规则缓存失败: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    // The last merged list is restored as it was saved, so mergedRules() has content at once,
    // without a call to mergeRules().
    if (const auto merged = co_await secureRead(kMergedKey)) {
        try {
            _mergedRules = fromJsonArray(nlohmann::ordered_json::parse(merged->toStdString()));
        } catch (const std::exception& e) {
            log(QStringLiteral("解析缓存规则失败: %1").arg(QString::fromUtf8(e.what())));
            _mergedRules.clear();
        }
    }
    log(QStringLiteral("初始化完成: %1 个远程 URL, 本地规则 %2 字符, 缓存 %3 条规则")
            .arg(_remoteUrls.size())
            .arg(_localRules.size())
            .arg(_mergedRules.size()));
}

// Rebuilds the whole list from the local text and the cached lists, without network access.
// Duplicates are kept, and the order matters because the sources keep their rank in the result.
QCoro::Task<void> CustomRulesService::mergeRules()
{
    log(QStringLiteral("========== 开始合并规则 =========="));
    QStringList merged = parseRules(_localRules);
    log(QStringLiteral("本地规则: %1 条").arg(merged.size()));
    for (const auto& rule : merged)
        log(QStringLiteral("  - %1").arg(rule));
    for (const QString& url : _remoteUrls) {
        // A URL can be listed without a cache entry, for example when the stored cache could not
        // be read; it then adds nothing.
        const auto it = _remoteCache.constFind(url);
        if (it == _remoteCache.constEnd()) {
            log(QStringLiteral("远程(%1): 无缓存").arg(url));
            continue;
        }
        merged << *it;
        log(QStringLiteral("远程(%1): %2 条").arg(url).arg(it->size()));
        for (const auto& rule : *it)
            log(QStringLiteral("  - %1").arg(rule));
    }
    // The member is set and the hash taken before the first wait. The writes below use the local
    // copies, so a change made during a wait can't mix into this result.
    _mergedRules = merged;
    const QString hash = fingerprint(_localRules, _remoteUrls);
    co_await secureWrite(kMergedKey, toJsonArray(merged));
    co_await secureWrite(kHashKey, hash);
    log(QStringLiteral("合并完成: 总计 %1 条, hash: %2").arg(merged.size()).arg(hash));
    log(QStringLiteral("========== 合并结束 =========="));
}

// Gives nullopt when the request throws or the status is not 200, which callers treat as a
// failure. An empty list is a success: the reply arrived but held no usable rule.
QCoro::Task<std::optional<QStringList>> CustomRulesService::fetchRemoteRules(QString url)
{
    try {
        const PlainTextReply reply = co_await _fetcher(url, kFetchTimeout);
        if (reply.status != 200) {
            log(QStringLiteral("HTTP 错误 %1: %2").arg(reply.status).arg(url));
            co_return std::nullopt;
        }
        QStringList rules = parseRules(reply.text);
        log(QStringLiteral("从 %1 获取 %2 条规则").arg(url).arg(rules.size()));
        co_return rules;
    } catch (const std::exception& e) {
        log(QStringLiteral("获取远程规则失败: %1, 错误: %2").arg(url, QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
}

QCoro::Task<void> CustomRulesService::saveRemote()
{
    // The cache object is complete before the first wait. Its keys follow the sorted order of the
    // map; the order used for merging is kept by the separate URL array.
    nlohmann::ordered_json cache = nlohmann::ordered_json::object();
    for (auto it = _remoteCache.constBegin(); it != _remoteCache.constEnd(); ++it) {
        nlohmann::ordered_json rules = nlohmann::ordered_json::array();
        for (const auto& rule : it.value())
            rules.push_back(rule.toStdString());
        cache[it.key().toStdString()] = std::move(rules);
    }
    co_await secureWrite(kUrlsKey, toJsonArray(_remoteUrls));
    co_await secureWrite(kCacheKey, QString::fromStdString(cache.dump()));
    log(QStringLiteral("已保存 %1 个远程 URL 和规则缓存").arg(_remoteUrls.size()));
}

QCoro::Task<void> CustomRulesService::setLocalRules(QString text)
{
    // The text is kept as typed, with comments and rejected lines, so localRules() gives back what
    // was entered; parsing happens in mergeRules().
    _localRules = text;
    co_await secureWrite(kLocalKey, text);
    co_await mergeRules();
    log(QStringLiteral("本地规则已更新: %1 字符").arg(text.size()));
}

QCoro::Task<int> CustomRulesService::addRemoteUrl(QString url)
{
    url = url.trimmed();
    if (url.isEmpty())
        co_return -1;
    if (_remoteUrls.contains(url)) {
        log(QStringLiteral("URL 已存在: %1").arg(url));
        co_return -1;
    }
    // Fetched before anything is stored, so a URL that can't be read leaves the list, cache and
    // store untouched.
    const auto rules = co_await fetchRemoteRules(url);
    if (!rules) {
        log(QStringLiteral("获取远程规则失败: %1").arg(url));
        co_return -1;
    }
    if (_remoteUrls.contains(url)) {  // added meanwhile by an overlapping call
        log(QStringLiteral("URL 已存在: %1").arg(url));
        co_return -1;
    }
    _remoteUrls << url;
    _remoteCache.insert(url, *rules);
    co_await saveRemote();
    co_await mergeRules();
    log(QStringLiteral("添加远程 URL 成功: %1 (%2 条规则)").arg(url).arg(rules->size()));
    // May be 0 when the reply held no usable rule; the URL is then still added.
    co_return static_cast<int>(rules->size());
}

QCoro::Task<void> CustomRulesService::removeRemoteUrl(QString url)
{
    if (!_remoteUrls.contains(url))
        co_return;
    _remoteUrls.removeAll(url);
    // Dropped together with the URL, so that its rules are not written to the store again by
    // saveRemote().
    _remoteCache.remove(url);
    co_await saveRemote();
    co_await mergeRules();
    log(QStringLiteral("移除远程 URL: %1").arg(url));
}

QCoro::Task<void> CustomRulesService::refreshRemoteRules()
{
    log(QStringLiteral("========== 开始刷新远程规则 =========="));
    log(QStringLiteral("待刷新 URL 数量: %1").arg(_remoteUrls.size()));
    // A copy, because adding or removing a URL during a fetch would change the member list under
    // this loop.
    const QStringList urls = _remoteUrls;
    for (const QString& url : urls) {
        log(QStringLiteral("正在拉取: %1").arg(url));
        const auto rules = co_await fetchRemoteRules(url);
        if (!rules) {
            log(QStringLiteral("拉取失败"));
            continue;
        }
        if (_remoteUrls.contains(url))  // not removed while it was fetched
            _remoteCache.insert(url, *rules);
        log(QStringLiteral("拉取成功: %1 条规则").arg(rules->size()));
    }
    // Saved and merged once after the loop instead of after each URL; the failed URLs take part
    // with their earlier rules.
    co_await saveRemote();
    co_await mergeRules();
    log(QStringLiteral("========== 刷新完成 =========="));
}

}  // namespace app
