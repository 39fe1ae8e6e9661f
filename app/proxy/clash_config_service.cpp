/*
 * Generates the YAML configuration for the Clash core from parsed nodes or from raw proxy entries.
 * generateForSubscription sets the rule sources and picks the route; prepareDocument then joins
 * the built-in and remote templates, the generator adds entries under distinct names, and
 * finishDocument filters groups, adds rules, the secret and the loopback limits and writes the
 * text. The template caches, the rule sources and the map of renamed nodes belong to the one
 * service object and outlast a generation. Settings, loaders, custom rules and the port come
 * through function members that can be replaced.
 */
#include "proxy/clash_config_service.h"

#include "config/app_config_service.h"
#include "config/asset_decoder.h"
#include "log/background_work.h"
#include "log/log.h"
#include "panel/app_http_client.h"
#include "proxy/clash_proxy_reader.h"
#include "proxy/controller_client.h"
#include "proxy/custom_rules_service.h"
#include "proxy/node_text_bounds.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_node.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_codec.h"
#include "proxy/subscription_service.h"

#include <openssl/rand.h>

#include <QSet>
#include <QUrl>

#include <exception>
#include <stdexcept>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kTag = u"ClashConfigService";

void log(const QString& message) { logLine(kTag, message); }
void logSubscription(const QString& message) { logLine(u"SubscriptionService", message); }

QString q(const std::string& text) { return QString::fromStdString(text); }

// YAML reads an unquoted name such as 123 as a number, for which get<std::string> would throw;
// dump gives "123". Null becomes empty text.
std::string textOf(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return value.dump();
}

std::string trimmedText(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string lowerText(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The target of a rule: its last field, or the one before a trailing option such as no-resolve.
std::string ruleTarget(const std::string& rule)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const auto comma = rule.find(',', start);
        fields.push_back(rule.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Follows the same four-field condition as rewriteRuleTarget. mergeCustomRules rewrites a rule
    // first and then looks its target up here, so the two have to agree on which field it is.
    if (fields.size() >= 4) {
        const std::string last = lowerText(trimmedText(fields.back()));
        if (last == "no-resolve" || last == "src")
            return trimmedText(fields[fields.size() - 2]);
    }
    return trimmedText(fields.back());
}

// Reads the bytes as unsigned: as signed values the bytes of UTF-8 characters from 0x80 up would
// be negative and count as below 0x20. Tabs and line breaks are control characters here.
bool hasControlCharacter(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// `from` must not be empty, or the loop would not end. The search goes on behind the inserted
// text.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// Recognises entries that carry notices instead of a proxy, by words for remaining traffic, plan
// expiry, website and expired. The words match anywhere in the name, so a real node with one of
// them in its name is left out too.
bool isInformationEntry(const QString& name)
{
    return name.isEmpty() || name.contains(QStringLiteral("剩余流量")) || name.contains(QStringLiteral("套餐到期"))
        || name.contains(QStringLiteral("官网")) || name.contains(QStringLiteral("过期"));
}

// The transport maps of an entry for the log: never credentials.
QString transportForLog(const Json& entry)
{
    QStringList parts;
    for (const char* key : {"ws-opts", "grpc-opts", "reality-opts"}) {
        if (auto it = entry.find(key); it != entry.end() && it->is_object()) {
            // A copy, since the erased keys are needed in the entry that goes into the
            // configuration. Erasing a key that is not there does nothing.
            Json shown = *it;
            shown.erase("public-key");
            shown.erase("short-id");
            parts << QStringLiteral("%1=%2").arg(QLatin1String(key), q(shown.dump()));
        }
    }
    return parts.join(QLatin1Char(' '));
}

// The names a node may not take in a document: the core's built-in policies, every group name (as
// written and with the product's name put in) and the pre-proxy group and entries.
std::unordered_set<std::string> reservedNames(const Json& document, const std::vector<std::string>& preProxyNames)
{
    std::unordered_set<std::string> taken;
    for (const std::string& policy : ClashConfigService::builtinPolicies())
        taken.insert(policy);
    if (auto groups = document.find("proxy-groups"); groups != document.end() && groups->is_array()) {
        for (const auto& group : *groups) {
            if (!group.is_object() || !group.contains("name"))
                continue;
            // Both forms are taken because the groups are filtered while they still carry the
            // placeholder and are renamed later. A node named like either form would be mixed up
            // with the group at one of these stages.
            std::string name = textOf(group["name"]);
            taken.insert(name);
            replaceAll(name, ClashConfigService::kPlaceholder, ClashConfigService::kProductName);
            taken.insert(name);
        }
    }
    // The group is added only when there are pre-proxy entries; without them a node may have its
    // name.
    if (!preProxyNames.empty())
        taken.insert(ClashConfigService::kPreProxyGroup);
    taken.insert(preProxyNames.begin(), preProxyNames.end());
    return taken;
}

// Drops half-filled mappings: an empty address would otherwise replace a node's server with
// nothing.
QList<CampusMapping> validMappings(const QList<CampusMapping>& mappings)
{
    QList<CampusMapping> valid;
    for (const auto& m : mappings) {
        if (!m.domain.isEmpty() && !m.ip.isEmpty())
            valid << m;
    }
    return valid;
}

// Every DNS block of a generated configuration answers on the loopback interface only.
void keepDnsOnLoopback(Json& document)
{
    // Without a "dns" map nothing is added.
    auto dns = document.find("dns");
    if (dns != document.end() && dns->is_object())
        (*dns)["listen"] = "127.0.0.1:1053";
}

// "<host>:<port>" with the host replaced by 127.0.0.1 (the port kept).
std::string onLoopback(const std::string& address)
{
    const size_t colon = address.rfind(':');
    return "127.0.0.1" + (colon == std::string::npos ? std::string(":0") : address.substr(colon));
}

// The core serves this machine only, whatever a template asks: no access from the local network, no
// address of its own, the one controller that the app reaches (on loopback, moved to the app's port by
// the post-processing, with the secret of this generation), no web interface and no other way in to
// the controller. Listeners and tunnels that a template adds answer on loopback too.
void keepCoreOnLoopback(Json& document)
{
    // Has to run after the templates are merged, as it overwrites and removes what they brought.
    // Erasing a missing key has no effect.
    document["allow-lan"] = false;
    for (const char* key : {"bind-address", "external-ui", "external-ui-url", "external-ui-name", "external-controller-tls",
                            "external-controller-unix", "external-controller-pipe", "external-doh-server"})
        document.erase(key);
    document["external-controller"] = "127.0.0.1:9090";
    if (auto listeners = document.find("listeners"); listeners != document.end() && listeners->is_array()) {
        for (Json& listener : *listeners) {
            if (listener.is_object())
                listener["listen"] = "127.0.0.1";
        }
    }
    // Tunnels: "network,address,target,proxy" or a map with "address".
    if (auto tunnels = document.find("tunnels"); tunnels != document.end() && tunnels->is_array()) {
        for (Json& tunnel : *tunnels) {
            if (tunnel.is_object()) {
                if (auto address = tunnel.find("address"); address != tunnel.end() && address->is_string())
                    *address = onLoopback(address->get<std::string>());
            } else if (tunnel.is_string()) {
                std::string text = tunnel.get<std::string>();
                const size_t first = text.find(',');
                const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
                if (second != std::string::npos)
                    tunnel = text.substr(0, first + 1) + onLoopback(text.substr(first + 1, second - first - 1))
                        + text.substr(second);
            }
        }
    }
}

// What the generator reads from the configuration in force.
GenerationSettings settingsFromConfiguration()
{
    AppConfigService& service = AppConfigService::instance();
    const AppConfig config = service.config();
    GenerationSettings settings;
    settings.sspanelMetron = config.panelType == PanelType::sspanelMetron;
    settings.clashRulesUrls = config.clashRulesUrls;
    settings.preProxy = config.preProxy;
    settings.campusMappings = config.campusNetwork.mappings;
    // Kept as raw JSON beside the parsed mappings because campusNetworkForNodes has to tell a list
    // written in the configuration from a string, which makes it call the loader.
    if (const auto& raw = service.rawConfigJson(); raw && raw->is_object()) {
        if (auto it = raw->find("campusNetwork"); it != raw->end())
            settings.rawCampusNetwork = *it;
    }
    settings.apiUrls = config.apiSettings.urls;
    for (const char* platform : {"android", "macos", "windows"}) {
        if (const auto url = config.updateInfo.downloadUrl(QString::fromLatin1(platform)); url && !url->isEmpty())
            settings.updateDownloadUrls << *url;
    }
    settings.chatwootBaseUrl = config.customerService.chatwoot.baseUrl.value_or(QString());
    return settings;
}

QCoro::Task<QList<CampusMapping>> loadCampusFromConfiguration()
{
    const CampusNetworkConfig section = co_await AppConfigService::instance().ensureCampusNetwork();
    co_return section.mappings;
}

}  // namespace

ClashConfigService::ClashConfigService()
{
    restoreDefaultSeams();
}

// Puts the default functions back into the members through which the generator reaches settings,
// rules, network, template asset and port. A replacement has to be set before the generation that
// is to use it.
void ClashConfigService::restoreDefaultSeams()
{
    _settings = &settingsFromConfiguration;
    _campusLoader = &loadCampusFromConfiguration;
    // Asks the rules service at each call, so a generation sees the rules as they are then.
    _customRules = [] { return CustomRulesService::instance().mergedRules(); };
    _fetcher = &ClashConfigService::plainGet;
    _templateLoader = &ClashConfigService::readTemplateAsset;
    _mixedPort = [] { return ProxyService::mixedPort; };
}

// The object is made on first use and not deleted, so its destructor does not run at exit.
ClashConfigService& ClashConfigService::instance()
{
    static auto* service = new ClashConfigService();
    return *service;
}

// Forgets templates, sources and renamed nodes, so the next generation loads the templates again.
// The replaceable functions stay as they are.
void ClashConfigService::reset()
{
    _builtinTemplate.reset();
    _sources.clear();
    _mergedTemplate.reset();
    _renamedNodes.clear();
}

// Names the core uses itself. reservedNames puts them into the taken set, so a node called DIRECT
// becomes "DIRECT (1)".
const std::vector<std::string>& ClashConfigService::builtinPolicies()
{
    static const std::vector<std::string> policies = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"};
    return policies;
}

// Adds the name it returns to `taken`, so one set has to serve a whole run. With HK taken, HK
// becomes "HK (1)" and the next HK "HK (2)"; a node that is really called "HK (1)" and comes later
// becomes "HK (1) (1)".
std::string ClashConfigService::uniqueNodeName(const std::string& name, std::unordered_set<std::string>& taken)
{
    if (taken.insert(name).second)
        return name;
    for (int i = 1;; ++i) {
        std::string candidate = name + " (" + std::to_string(i) + ")";
        if (taken.insert(candidate).second)
            return candidate;
    }
}

QString ClashConfigService::probeUrl() { return QStringLiteral("http://www.gstatic.com/generate_204"); }

QCoro::Task<PlainTextReply> ClashConfigService::plainGet(QString url)
{
    // Routed like the module's other requests; a body without a declared charset is read as UTF-8.
    const HttpResponse reply = co_await AppHttpClient::instance().get(QUrl(url));
    co_return PlainTextReply{reply.statusCode, reply.text()};
}

QCoro::Task<QString> ClashConfigService::readTemplateAsset()
{
    co_return co_await loadEncryptedAsset(QStringLiteral("assets/data/r.dat"));
}

// ---------------------------------------------------------------------------------------------
// Fallback configuration, secret, built-in template

nlohmann::ordered_json ClashConfigService::fallbackConfig() const
{
    // A minimal template for when the built-in one cannot be read. It goes through the same steps
    // as a loaded template, so it uses the placeholder too, and its final rule sends what no other
    // rule matched to that group.
    Json config = Json::object();
    config["mixed-port"] = _mixedPort();
    config["allow-lan"] = false;
    config["mode"] = "rule";
    config["log-level"] = "info";
    config["external-controller"] = "127.0.0.1:9090";
    Json dns = Json::object();
    dns["enable"] = true;
    dns["ipv6"] = false;
    dns["listen"] = "127.0.0.1:1053";
    dns["nameserver"] = Json::array({"223.5.5.5", "119.29.29.29"});
    dns["fallback"] = Json::array({"8.8.8.8", "1.1.1.1"});
    config["dns"] = std::move(dns);
    config["proxies"] = Json::array();
    Json product = Json::object();
    product["name"] = kPlaceholder;
    product["type"] = "select";
    // An empty list is enough: filterProxyGroups adds the whole node list to a group without
    // patterns.
    product["proxies"] = Json::array();
    Json automatic = Json::object();
    automatic["name"] = "♻️ 自动选择";
    automatic["type"] = "url-test";
    automatic["url"] = probeUrl().toStdString();
    automatic["interval"] = 300;
    automatic["proxies"] = Json::array();
    config["proxy-groups"] = Json::array({product, automatic});
    config["rules"] = Json::array({"GEOIP,CN,DIRECT", std::string("MATCH,") + kPlaceholder});
    return config;
}

// Makes a new secret at each call and gives it to ControllerClient as well. The document that
// receives it must be the one the core runs with, otherwise the app's requests carry another
// secret than the core expects.
QString ClashConfigService::controllerSecret()
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr unsigned kAlphabetSize = 62;
    // 256 is 4 times 62 plus 8. Without the limit the first 8 letters would have 5 byte values
    // each and the other characters 4.
    constexpr unsigned kLimit = 256 - (256 % kAlphabetSize);  // 248: rejection keeps the draw uniform
    QString secret;
    // Rejected bytes can leave fewer than 16 characters after one buffer, so the loop draws again
    // until the length is reached.
    while (secret.size() < 16) {
        unsigned char buffer[32];
        // RAND_bytes returns 1 on success. On failure the generation stops with an exception
        // instead of using a secret from an unfilled buffer.
        if (RAND_bytes(buffer, sizeof buffer) != 1)
            throw std::runtime_error("随机数生成失败");
        for (unsigned char b : buffer) {
            if (b < kLimit && secret.size() < 16)
                secret += QLatin1Char(alphabet[b % kAlphabetSize]);
        }
    }
    ControllerClient::setSecret(secret);
    return secret;
}

std::optional<QString> ClashConfigService::currentControllerSecret() { return ControllerClient::secret(); }

// Only a template that was read well is cached. After a failure the caller gets the fallback, and
// the next generation tries the asset again.
QCoro::Task<nlohmann::ordered_json> ClashConfigService::loadBuiltinTemplate()
{
    if (_builtinTemplate)
        co_return Json(*_builtinTemplate);  // a copy: a task moves from what it is given
    try {
        const QString text = co_await _templateLoader();
        // Named, not a temporary of the co_await expression (GCC 12 destroys those twice).
        QCoro::Task<Json> reading = runInBackground([text] { return SubscriptionService::readPlainYaml(text); });
        Json parsed = co_await std::move(reading);
        if (!parsed.is_object())
            throw std::runtime_error("模板不是 YAML 映射");
        _builtinTemplate = parsed;
        log(QStringLiteral("内置规则模板加载成功"));
        co_return parsed;
    } catch (const std::exception& e) {
        log(QStringLiteral("加载内置规则模板失败: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return fallbackConfig();
}

// ---------------------------------------------------------------------------------------------
// Campus network and pre-proxy entries

QString ClashConfigService::resolveHost(const QList<CampusMapping>& mappings, const QString& host)
{
    // Compares the whole host, with letter case, and takes the first match. A subdomain of a
    // mapped domain is not replaced.
    for (const auto& m : mappings) {
        if (m.domain == host) {
            logLine(u"CampusNetwork", QStringLiteral("替换: %1 → %2").arg(host, m.ip));
            return m.ip;
        }
    }
    return host;
}

QCoro::Task<QList<CampusMapping>> ClashConfigService::campusNetworkForNodes(GenerationSettings settings) const
{
    // Tries three sources in turn: mappings already parsed, a list in the raw JSON, and, when the
    // raw value is a non-empty string, the loader. Only the last one waits, so a generation with
    // mappings at hand is not held up.
    QList<CampusMapping> mappings = validMappings(settings.campusMappings);
    if (mappings.isEmpty()) {
        const Json& raw = settings.rawCampusNetwork;
        if (raw.is_array() && !raw.empty()) {
            try {
                // A list that cannot be parsed leaves the mappings empty; the generation goes on
                // without host replacement.
                mappings = CampusNetworkConfig::fromJsonArray(raw).mappings;
            } catch (const std::exception& e) {
                log(QStringLiteral("🏫 campusNetwork 解析失败: %1").arg(QString::fromUtf8(e.what())));
            }
            log(QStringLiteral("🏫 从原始 JSON 读取 campusNetwork: %1 项").arg(raw.size()));
            log(QStringLiteral("🏫 解析结果: %1 条映射").arg(mappings.size()));
        } else if (raw.is_string() && !raw.get<std::string>().empty()) {
            log(QStringLiteral("🏫 检测到远程源，同步等待加载..."));
            mappings = validMappings(co_await _campusLoader());
        }
    }
    const bool enabled = !mappings.isEmpty();
    log(QStringLiteral("🏫 campusNetwork.isEnabled = %1").arg(enabled ? QStringLiteral("true") : QStringLiteral("false")));
    log(QStringLiteral("🏫 campusNetwork.mappings = %1").arg(mappings.size()));
    if (enabled) {
        log(QStringLiteral("🏫 校园网域名替换已启用，%1 条映射").arg(mappings.size()));
        for (const auto& m : mappings)
            log(QStringLiteral("🏫   - %1 → %2").arg(m.domain, m.ip));
    }
    co_return mappings;
}

std::vector<std::string> ClashConfigService::addPreProxyNodes(Json& proxies) const
{
    return addPreProxyNodes(proxies, _settings());
}

std::vector<std::string> ClashConfigService::addPreProxyNodes(Json& proxies, const GenerationSettings& settings) const
{
    std::vector<std::string> names;
    // Enabled without nodes counts as off. The empty result tells finishDocument to add neither
    // the group nor its rules.
    if (!settings.preProxy.enabled || settings.preProxy.nodes.isEmpty()) {
        log(QStringLiteral("前置代理未启用，跳过"));
        return names;
    }
    for (const auto& node : settings.preProxy.nodes) {
        Json entry = PreProxyService::nodeToProxyMap(node);
        // The same text goes into the entry and into the returned list, from which the group's
        // members are made; the two must not differ.
        const std::string name = "🔒 " + node.name.toStdString();
        entry["name"] = name;
        log(QStringLiteral("➕ 添加前置代理节点: %1 (%2)").arg(q(name), node.type));
        proxies.push_back(std::move(entry));
        names.push_back(name);
    }
    log(QStringLiteral("✅ 共添加 %1 个前置代理节点").arg(names.size()));
    return names;
}

// ---------------------------------------------------------------------------------------------
// Rules

void ClashConfigService::gatherProxyNames(const Json& document, const ProxyNames* given,
                                          std::unordered_set<std::string_view>& names)
{
    // The names are views into the given lists or the document's own strings, so neither may
    // change while the set is in use. With `given` the document is not read, since its "proxies"
    // is then an empty list that only keeps the key's place.
    if (given) {
        for (const auto* list : {given->preProxy, given->nodes}) {
            if (!list)
                continue;
            names.reserve(names.size() + list->size());
            names.insert(list->begin(), list->end());
        }
        return;
    }
    if (auto proxies = document.find("proxies"); proxies != document.end() && proxies->is_array()) {
        names.reserve(names.size() + proxies->size());
        for (const auto& entry : *proxies) {
            // An entry that is no map, or whose name is no string, is passed over.
            if (auto name = entry.is_object() ? entry.find("name") : entry.end(); name != entry.end() && name->is_string())
                names.insert(name->get_ref<const std::string&>());
        }
    }
}

void ClashConfigService::mergeCustomRules(Json& document) const { mergeCustomRules(document, nullptr); }

void ClashConfigService::mergeCustomRules(Json& document, const ProxyNames* given) const
{
    const QStringList custom = _customRules();
    if (custom.isEmpty())
        return;
    log(QStringLiteral("加载 %1 条自定义规则").arg(custom.size()));
    try {
        // The names a custom rule may point at: the built-in policies, the groups and the proxies (these
        // looked at only for a rule whose target is none of the others).
        std::unordered_set<std::string_view> targets = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE"};
        // A deque, so that the views in `targets` stay valid while more names are added.
        std::deque<std::string> groupNames;
        bool proxiesAdded = false;
        const auto addProxies = [&] {
            proxiesAdded = true;
            gatherProxyNames(document, given, targets);
        };
        if (auto groups = document.find("proxy-groups"); groups != document.end() && groups->is_array()) {
            for (const auto& entry : *groups) {
                if (!entry.is_object() || !entry.contains("name"))
                    continue;
                std::string& name = groupNames.emplace_back(textOf(entry["name"]));
                // The groups still carry the placeholder at this point, while rewriteRuleTarget
                // has already put the product's name into the rule. Without this replacement a
                // rule for the product's group would seem to have no target.
                replaceAll(name, kPlaceholder, kProductName);
                targets.insert(name);
            }
        }
        Json rules = Json::array();
        for (const QString& rule : custom) {
            const std::string rewritten = rewriteRuleTarget(rule.toStdString());
            // A rule without a comma has no target, and one with a line break or another control
            // character is not taken either. Each is skipped by itself; the other rules still go
            // in.
            if (hasControlCharacter(rewritten) || rewritten.find(',') == std::string::npos) {
                log(QStringLiteral("忽略格式错误的自定义规则: %1").arg(q(rewritten)));
                continue;
            }
            const std::string target = ruleTarget(rewritten);
            // The first target that is no policy or group name brings in the proxy names, once;
            // the lookup is then repeated.
            if (!targets.count(target) && !proxiesAdded)
                addProxies();
            if (!targets.count(target)) {
                log(QStringLiteral("忽略目标不存在的自定义规则: %1").arg(q(rewritten)));
                continue;
            }
            rules.push_back(rewritten);
        }
        // The template's rules follow the custom ones: the core takes the first match, so the
        // user's rules win.
        if (auto existing = document.find("rules"); existing != document.end() && existing->is_array()) {
            for (const auto& rule : *existing)
                rules.push_back(rule);
        }
        // Written last, so an exception on the way leaves the document's own rules as they were.
        document["rules"] = std::move(rules);
        log(QStringLiteral("自定义规则已合并到配置"));
    } catch (const std::exception& e) {
        log(QStringLiteral("合并自定义规则失败: %1").arg(QString::fromUtf8(e.what())));
    }
}

void ClashConfigService::addPreProxyRules(Json& document) const
{
    addPreProxyRules(document, _settings());
}

void ClashConfigService::addPreProxyRules(Json& document, const GenerationSettings& settings) const
{
    // The pre-proxy can be on without being forced; its group then exists, but no rule here sends
    // traffic to it.
    if (!settings.preProxy.forced) {
        log(QStringLiteral("非强制模式，不添加前置代理规则"));
        return;
    }
    std::vector<std::string> hosts;
    std::unordered_set<std::string> seen;
    const auto gather = [&](const QString& url) {
        // Strict parsing refuses malformed URLs instead of repairing them. Such a URL is logged
        // and gives no rule.
        const QUrl parsed(url, QUrl::StrictMode);
        if (!parsed.isValid()) {
            log(QStringLiteral("解析 URL 失败: %1").arg(url));
            return;
        }
        const std::string host = parsed.host().toStdString();
        // The host is pasted into a rule, where a comma would start a new field and shift the
        // target.
        if (host.empty() || host.find_first_of(", \t") != std::string::npos || hasControlCharacter(host))
            return;
        // Several URLs often share a host; the first one makes the rule, and the order of the URLs
        // is kept.
        if (seen.insert(host).second)
            hosts.push_back(host);
    };
    for (const auto& url : settings.apiUrls)
        gather(url);
    log(QStringLiteral("📍 API 域名已添加"));
    for (const auto& source : settings.clashRulesUrls)
        gather(source.url);
    log(QStringLiteral("📍 Clash 规则源域名已添加"));
    for (const auto& url : settings.updateDownloadUrls)
        gather(url);
    log(QStringLiteral("📍 更新下载域名已添加"));
    for (const char* url : {"https://github.com", "https://raw.githubusercontent.com",
                            "https://objects.githubusercontent.com"})
        gather(QString::fromLatin1(url));
    log(QStringLiteral("📍 GitHub（地理数据库）域名已添加"));
    if (!settings.chatwootBaseUrl.isEmpty()) {
        gather(settings.chatwootBaseUrl);
        log(QStringLiteral("📍 Chatwoot 域名已添加"));
    }
    for (const char* url : {"https://client.crisp.chat", "https://client.relay.crisp.chat"})
        gather(QString::fromLatin1(url));

    if (hosts.empty())
        return;
    Json rules = Json::array();
    // DOMAIN-SUFFIX also covers subdomains: a rule for github.com matches api.github.com too.
    for (const auto& host : hosts)
        rules.push_back("DOMAIN-SUFFIX," + host + "," + kPreProxyGroup);
    const size_t added = rules.size();
    // finishDocument calls this after mergeCustomRules, so these rules stand before the custom
    // ones and win over them.
    if (auto existing = document.find("rules"); existing != document.end() && existing->is_array()) {
        for (const auto& rule : *existing)
            rules.push_back(rule);
    }
    log(QStringLiteral("✅ 添加 %1 条前置代理规则").arg(added));
    for (size_t i = 0; i < added; ++i)
        log(QStringLiteral("  - %1").arg(q(rules[i].get<std::string>())));
    document["rules"] = std::move(rules);
}

// ---------------------------------------------------------------------------------------------
// Remote rule templates

void ClashConfigService::setRulesSources(const QList<ClashRulesConfig>& sources)
{
    QList<RulesSource> kept;
    for (const auto& source : sources) {
        if (!source.url.isEmpty())
            kept << RulesSource{source.url, source.name, source.mode, source.priority};
    }
    // Sources that are the same in the same order keep the merged template, so calling this before
    // each generation costs no new download. The name is not compared because it has no part in
    // the merging; a different order counts as a change.
    bool same = kept.size() == _sources.size();
    for (qsizetype i = 0; same && i < kept.size(); ++i) {
        same = kept[i].url == _sources[i].url && kept[i].mode == _sources[i].mode
            && kept[i].priority == _sources[i].priority;
    }
    if (same)
        return;
    _sources = kept;
    _mergedTemplate.reset();
}

QCoro::Task<std::optional<nlohmann::ordered_json>> ClashConfigService::loadRemoteTemplates()
{
    try {
        log(QStringLiteral("🔍 检查远程规则模板..."));
        QStringList forms;
        for (const auto& s : _sources)
            forms << QStringLiteral("%1(%2/%3)").arg(s.url, s.mode, s.priority);
        log(QStringLiteral("📍 远程配置列表: [%1]").arg(forms.join(QStringLiteral(", "))));
        if (_sources.isEmpty()) {
            log(QStringLiteral("⚠️ 未配置远程规则 URL，使用内置模板"));
            co_return std::nullopt;
        }
        // Filled after a successful load and dropped by setRulesSources or reset, so a changed
        // template at an unchanged URL is not seen until then.
        if (_mergedTemplate) {
            log(QStringLiteral("✅ 使用缓存的合并规则模板"));
            co_return std::optional<Json>(_mergedTemplate);  // a copy, as above
        }
        // A copy, because setRulesSources may change the member while a download is awaited, and
        // that would break the loop over it.
        const QList<RulesSource> sources = _sources;
        std::vector<std::string> high;
        std::vector<std::string> low;
        // Rule texts accepted so far, high and low together. A text that comes again is skipped,
        // so its first priority stands.
        std::unordered_set<std::string> taken;
        // Supplies the keys other than the rules. The first template that loads becomes the base;
        // later ones add just their rules, unless one is in replace mode.
        std::optional<Json> base;
        for (const auto& source : sources) {
            try {
                log(QStringLiteral("🌐 正在从远程加载: %1 (mode=%2, priority=%3)")
                        .arg(source.url, source.mode, source.priority));
                const PlainTextReply reply = co_await _fetcher(source.url);
                log(QStringLiteral("📥 HTTP 状态码: %1").arg(reply.status));
                // A source that fails is left out and the loop goes on with the next; a parse
                // error, thrown below, is caught with the same effect.
                if (reply.status != 200) {
                    log(QStringLiteral("❌ 加载失败: HTTP %1").arg(reply.status));
                    continue;
                }
                // Read on a worker thread: a template from outside may be some MB.
                QCoro::Task<Json> reading =
                    runInBackground([text = reply.text] { return SubscriptionService::readPlainYaml(text); });
                Json remote = co_await std::move(reading);
                if (!remote.is_object())
                    throw std::runtime_error("模板不是 YAML 映射");
                const auto rulesIt = remote.find("rules");
                const bool hasRules = rulesIt != remote.end() && !rulesIt->is_null();
                if (hasRules && !rulesIt->is_array())
                    throw std::runtime_error("rules 不是列表");
                // Discards what the sources before it gave; those after it still add. With A [r1],
                // B in replace mode [r2] and C of low priority [r2, r3], the result is high [r2],
                // low [r3] and B as the base.
                if (source.mode.toLower() == QLatin1String("replace")) {
                    log(QStringLiteral("🔄 Replace 模式: 清空已有规则，使用此模板"));
                    high.clear();
                    low.clear();
                    taken.clear();
                    if (hasRules) {
                        for (const auto& rule : *rulesIt) {
                            std::string text = textOf(rule);
                            // Goes into `taken` for the sources that follow. The result of insert
                            // is not tested here, so a replacing template keeps its own repeats.
                            taken.insert(text);
                            high.push_back(std::move(text));
                        }
                    }
                    log(QStringLiteral("📦 Replace 规则数: %1").arg(hasRules ? rulesIt->size() : 0));
                    // Moved last: rulesIt points into `remote` and must not be used after this.
                    base = std::move(remote);
                } else {
                    int added = 0;
                    if (hasRules) {
                        const bool isLow = source.priority.toLower() == QLatin1String("low");
                        for (const auto& rule : *rulesIt) {
                            std::string text = textOf(rule);
                            if (!taken.insert(text).second)
                                continue;
                            (isLow ? low : high).push_back(std::move(text));
                            ++added;
                        }
                    }
                    if (!base)
                        base = std::move(remote);
                    log(QStringLiteral("📦 从 %1 新增 %2 条规则 (priority=%3)").arg(source.url).arg(added).arg(source.priority));
                }
            } catch (const std::exception& e) {
                log(QStringLiteral("❌ 加载 %1 失败: %2").arg(source.url, QString::fromUtf8(e.what())));
            }
        }
        // No source could be loaded, so the caller goes on with the built-in template alone.
        if (!base)
            co_return std::nullopt;
        // High priority first, then low. mergeTemplate later puts the built-in rules behind both,
        // so even a low rule comes before them.
        Json rules = Json::array();
        for (const auto& rule : high)
            rules.push_back(rule);
        for (const auto& rule : low)
            rules.push_back(rule);
        (*base)["rules"] = std::move(rules);
        if (auto dns = base->find("dns"); dns != base->end() && dns->is_object()) {
            log(QStringLiteral("📦 远程 DNS 配置:"));
            if (auto ns = dns->find("proxy-server-nameserver"); ns != dns->end())
                log(QStringLiteral("  ✅ proxy-server-nameserver: %1").arg(q(ns->dump())));
        }
        const auto groups = base->find("proxy-groups");
        log(QStringLiteral("📦 远程代理组数量: %1")
                .arg(groups != base->end() && groups->is_array() ? groups->size() : 0));
        log(QStringLiteral("📦 合并后规则数量: %1 (高优先: %2, 低优先: %3)")
                .arg(high.size() + low.size())
                .arg(high.size())
                .arg(low.size()));
        log(QStringLiteral("✅ 远程规则模板加载成功"));
        // If the sources changed during the downloads, the result still serves this call but is
        // not cached, since it would answer for the wrong sources next time.
        if (_sources.size() == sources.size()) {  // rule sources unchanged while fetching
            bool same = true;
            for (qsizetype i = 0; same && i < sources.size(); ++i)
                same = sources[i].url == _sources[i].url && sources[i].mode == _sources[i].mode
                    && sources[i].priority == _sources[i].priority;
            if (same)
                _mergedTemplate = base;
        }
        co_return base;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ 加载远程规则模板失败: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Generation

// A template rule whose target is a group that the expansion dropped (no node for it) would make the
// core refuse the whole configuration: it goes, with a log line.
void ClashConfigService::dropRulesToGroups(Json& document, const std::unordered_set<std::string>& dropped)
{
    // Works on exact target names as ruleTarget gives them, and has to run while groups and rules
    // both still carry the placeholder.
    auto rules = document.find("rules");
    if (dropped.empty() || rules == document.end() || !rules->is_array())
        return;
    Json kept = Json::array();
    for (auto& rule : *rules) {
        // A rule that is no string is kept, as it has no target to compare.
        if (rule.is_string() && dropped.count(ruleTarget(rule.get_ref<const std::string&>()))) {
            log(QStringLiteral("⏭️ 移除指向已移除分组的规则: %1").arg(q(rule.get<std::string>())));
            continue;
        }
        // Moved, not copied: the old list is replaced as soon as the loop ends.
        kept.push_back(std::move(rule));
    }
    *rules = std::move(kept);
}

QCoro::Task<nlohmann::ordered_json> ClashConfigService::prepareDocument()
{
    // The built-in template is the base, and the remote one, when there is one, is laid over it.
    Json document = co_await loadBuiltinTemplate();
    log(QStringLiteral("📋 加载内置规则模板"));
    const auto remote = co_await loadRemoteTemplates();
    if (remote) {
        document = mergeTemplate(document, *remote);
        log(QStringLiteral("🎯 已合并远程规则模板（多 URL 已去重）"));
    }
    // Set after the merge, so that a template cannot bring its own port.
    document["mixed-port"] = _mixedPort();
    co_return document;
}

std::string ClashConfigService::finishDocument(Json& document, const std::vector<std::string>& nodeNames,
                                               const std::vector<std::string>& preProxyNames,
                                               const GenerationSettings& settings, const WrittenList* writtenProxies) const
{
    // Points at the caller's lists, so it is good for this call only. It is used when the entries
    // were written as text; otherwise `given` is null and the names are read from the document.
    const ProxyNames writtenNames{&preProxyNames, &nodeNames};
    const ProxyNames* given = writtenProxies ? &writtenNames : nullptr;
    if (auto groups = document.find("proxy-groups"); groups != document.end() && !groups->is_null()) {
        // The names before the filter minus the names after it are the dropped groups: A and B
        // before, A after, leaves B, and rules that target B are removed.
        std::unordered_set<std::string> before;
        if (groups->is_array()) {
            for (const auto& group : *groups) {
                if (group.is_object() && group.contains("name"))
                    before.insert(textOf(group["name"]));
            }
        }
        *groups = filterProxyGroups(*groups, nodeNames, true);  // the generation's names are distinct
        for (const auto& group : *groups)
            before.erase(textOf(group["name"]));
        dropRulesToGroups(document, before);
    }
    // Added before mergeCustomRules, so that a custom rule may name the pre-proxy group as its
    // target.
    if (!preProxyNames.empty()) {
        addPreProxyGroup(document, preProxyNames);
        log(QStringLiteral("✅ 添加前置代理组: %1").arg(QString::fromUtf8(kPreProxyGroup)));
    }
    document["secret"] = controllerSecret().toStdString();
    // Comes after the groups are final, because a custom rule's target is checked against the
    // groups that are left.
    mergeCustomRules(document, given);
    if (!preProxyNames.empty())
        addPreProxyRules(document, settings);
    // The two loopback steps follow the merged template and overwrite its addresses.
    keepDnsOnLoopback(document);
    keepCoreOnLoopback(document);
    // Last change before writing, so that it also reaches the groups and rules added in the steps
    // above.
    putInProductName(document, given);
    return writtenProxies ? writeYaml(document, *writtenProxies) : writeYaml(document);
}

QCoro::Task<QString> ClashConfigService::generateFromNodes(QList<ProxyNode> nodes)
{
    // Read once and used throughout, so a configuration change during an await does not mix two
    // states in one document.
    const GenerationSettings settings = _settings();
    Json document = co_await prepareDocument();
    // The entries are written as YAML list items as they are made, and none is kept: a large
    // subscription would otherwise hold every entry as a tree until the document is written.
    WrittenList proxies{"proxies", {}, 0};
    // An estimate of 256 bytes for one entry; more text just makes the string grow.
    proxies.items.reserve(static_cast<size_t>(nodes.size()) * 256);
    Json preProxyEntries = Json::array();
    const std::vector<std::string> preProxyNames = addPreProxyNodes(preProxyEntries, settings);
    // The pre-proxy entries come first in the list and are counted with the nodes, as the document
    // is written with both.
    for (const Json& entry : preProxyEntries)
        writeYamlListItem(proxies.items, entry, 1);
    proxies.count = preProxyEntries.size();
    const QList<CampusMapping> campus = co_await campusNetworkForNodes(settings);

    log(QStringLiteral("📋 开始处理 %1 个节点").arg(nodes.size()));
    std::vector<std::string> nodeNames;
    nodeNames.reserve(static_cast<size_t>(nodes.size()));
    // Needs the finished templates, since their group names are among the reserved ones.
    std::unordered_set<std::string> taken = reservedNames(document, preProxyNames);
    taken.reserve(taken.size() + static_cast<size_t>(nodes.size()));
    QHash<QString, QString> renamed;
    QSet<QString> seen;
    seen.reserve(nodes.size());
    for (const ProxyNode& node : std::as_const(nodes)) {  // const: the list is shared with the caller, no copy
        const std::string original = subscription_codec::toUtf8(node.name());
        nodeNames.push_back(uniqueNodeName(original, taken));
        // Comparing the sizes tells whether the insert added something, that is, whether this is
        // the first node with the name.
        const qsizetype seenBefore = seen.size();
        seen.insert(node.name());
        const bool first = seen.size() != seenBefore;
        if (nodeNames.back() != original) {
            log(QStringLiteral("🔁 节点名称与已有名称相同，改为: %1 → %2").arg(node.name(), q(nodeNames.back())));
            // Only the first node of a name is recorded. With a group HK, two nodes HK become "HK
            // (1)" and "HK (2)", and HK maps to "HK (1)". Without such a group the first stays HK
            // and nothing is recorded, as the name still means that node.
            if (first)
                renamed.insert(node.name(), q(nodeNames.back()));
        }
        Json entry = proxyFromNode(node, nodeNames.back());
        if (!campus.isEmpty()) {
            if (auto server = entry.find("server"); server != entry.end() && !server->is_null()) {
                const QString host = q(textOf(*server));
                const QString resolved = resolveHost(campus, host);
                if (resolved != host) {
                    *server = resolved.toStdString();
                    log(QStringLiteral("🏫 [%1] 替换: %2 → %3").arg(node.name(), host, resolved));
                }
            }
        }
        writeYamlListItem(proxies.items, entry, 1);
        ++proxies.count;
    }
    document["proxies"] = Json::array();  // keeps the key's place for the written entries
    // Set after the last await of this generation; it describes this document and replaces the map
    // of the one before.
    _renamedNodes = std::move(renamed);
    co_return QString::fromStdString(finishDocument(document, nodeNames, preProxyNames, settings, &proxies));
}

QCoro::Task<QString> ClashConfigService::generateClashConfigWithRawProxies(Json rawProxies)
{
    log(QStringLiteral("🔧 generateClashConfigWithRawProxies 开始"));
    log(QStringLiteral("📦 原始代理数量: %1").arg(rawProxies.is_array() ? rawProxies.size() : 0));
    const GenerationSettings settings = _settings();
    Json document = co_await prepareDocument();
    Json proxies = Json::array();
    const std::vector<std::string> preProxyNames = addPreProxyNodes(proxies, settings);
    // Uses the parsed mappings alone. Unlike generateFromNodes it neither reads the raw JSON nor
    // waits for the loader.
    const QList<CampusMapping> campus = validMappings(settings.campusMappings);
    if (!campus.isEmpty()) {
        log(QStringLiteral("🏫 校园网域名替换已启用，%1 条映射").arg(campus.size()));
        CampusNetworkConfig{campus}.logMappings();
    }

    std::vector<std::string> nodeNames;
    std::unordered_set<std::string> taken = reservedNames(document, preProxyNames);
    // The node list names these proxies as the subscription parser does (one suffix for a name that
    // repeats); the core's name may add a second one, and the node list learns it from renamedNodes.
    std::unordered_set<std::string> listNames = SubscriptionService::reservedNodeNames();
    QHash<QString, QString> renamed;
    if (rawProxies.is_array()) {
        for (auto& item : rawProxies) {
            if (!item.is_object())
                continue;
            const auto nameIt = item.find("name");
            // The name is copied and bounded before the entry is moved away below; `original` is
            // also what the log shows for a refused entry.
            const std::string original = nameIt == item.end() ? std::string() : NodeTextBounds::boundedName(textOf(*nameIt));
            if (isInformationEntry(q(original))) {
                log(QStringLiteral("⏭️ 跳过无效节点: %1").arg(q(original)));
                continue;
            }
            QString problem;
            // Takes the entry over, so `item` must not be used afterwards. An empty result means
            // refused, with the reason in `problem`.
            std::optional<Json> accepted = SubscriptionService::acceptClashEntry(std::move(item), &problem);
            if (!accepted) {
                log(QStringLiteral("⏭️ 跳过无效节点: %1 (%2)").arg(q(original), problem));
                continue;
            }
            Json& raw = *accepted;
            // Two sets, two steps. With a group HK and two proxies HK, the list names are HK and
            // "HK (1)"; the core names are "HK (1)" and, as that is then taken, "HK (1) (1)". The
            // map leads from each list name to its core name.
            const std::string listed = uniqueNodeName(original, listNames);
            const std::string name = uniqueNodeName(listed, taken);
            if (name != original)
                log(QStringLiteral("🔁 节点名称与已有名称相同，改为: %1 → %2").arg(q(original), q(name)));
            if (name != listed)
                renamed.insert(q(listed), q(name));
            if (!campus.isEmpty()) {
                if (auto server = raw.find("server"); server != raw.end() && !server->is_null()) {
                    const QString host = q(textOf(*server));
                    const QString resolved = resolveHost(campus, host);
                    if (resolved != host) {
                        *server = resolved.toStdString();
                        log(QStringLiteral("🏫 [%1] server: %2 → %3").arg(q(name), host, resolved));
                    }
                }
            }
            // The name as text, so that the groups and the entry agree on it.
            raw["name"] = name;
            proxies.push_back(std::move(raw));
            // Grows together with the accepted entries, so a skipped entry leaves no name behind
            // that a group could point at.
            nodeNames.push_back(name);
        }
    }
    _renamedNodes = std::move(renamed);
    log(QStringLiteral("✅ 添加 %1 个有效代理节点").arg(nodeNames.size()));
    // Logs up to three entries and starts behind the pre-proxy ones, which stand at the front of
    // the list.
    for (size_t i = preProxyNames.size(); i < proxies.size() && i < preProxyNames.size() + 3; ++i) {
        const Json& entry = proxies[i];
        log(QStringLiteral("  [%1] %2 (%3) %4")
                .arg(i - preProxyNames.size())
                .arg(q(textOf(entry.value("name", Json("unknown")))), q(textOf(entry.value("type", Json("unknown")))),
                     transportForLog(entry)));
    }
    // The entries stay in the document here, so finishDocument gets no written list and reads the
    // proxy names from this key.
    document["proxies"] = std::move(proxies);
    const QString text = QString::fromStdString(finishDocument(document, nodeNames, preProxyNames, settings));
    log(QStringLiteral("✅ 配置生成完成，长度: %1").arg(text.size()));
    co_return text;
}

// Answers with an empty list whenever nothing can be used, so the caller can fall back to the
// parsed nodes. It is called on a worker thread without the service object and must not touch the
// service's state.
nlohmann::ordered_json ClashConfigService::extractRawProxies(const QString& text)
{
    try {
        logSubscription(QStringLiteral("📋 开始从 YAML 提取原始 proxies..."));
        ClashProxyReader::Result read = ClashProxyReader::read(text.toStdString());
        // A refused document gives nothing at all, whereas an error without refusal, handled next,
        // keeps the entries read before it.
        if (read.refused) {
            logSubscription(QStringLiteral("⚠️ YAML 解析失败: %1，整个文档不予采用").arg(read.error));
            return Json::array();
        }
        if (!read.error.isEmpty())
            logSubscription(QStringLiteral("⚠️ YAML 解析失败: %1，保留此前读出的 %2 个代理").arg(read.error).arg(read.entries.size()));
        if (!read.isMap) {
            logSubscription(QStringLiteral("⚠️ YAML 解析结果不是 Map"));
            return Json::array();
        }
        if (!read.hasProxiesList) {
            logSubscription(QStringLiteral("⚠️ 未找到 proxies 列表"));
            return Json::array();
        }
        Json result = std::move(read.entries);
        logSubscription(QStringLiteral("✅ 原始代理提取完成，共 %1 个").arg(result.size()));
        for (size_t i = 0; i < result.size() && i < 3; ++i) {
            const Json& entry = result[i];
            const auto name = entry.find("name");
            const auto type = entry.find("type");
            logSubscription(QStringLiteral("  [%1] %2 (%3) %4")
                                .arg(i)
                                .arg(name == entry.end() ? QStringLiteral("unknown") : q(textOf(*name)),
                                     type == entry.end() ? QStringLiteral("unknown") : q(textOf(*type)),
                                     transportForLog(entry)));
        }
        return result;
    } catch (const std::exception& e) {
        logSubscription(QStringLiteral("❌ 提取原始代理失败: %1").arg(QString::fromUtf8(e.what())));
    }
    return Json::array();
}

QCoro::Task<QString> ClashConfigService::generateForSubscription(QList<ProxyNode> nodes, QString cachedConfig)
{
    const GenerationSettings settings = _settings();
    logSubscription(QStringLiteral("========================================"));
    logSubscription(QStringLiteral("generateClashConfig 开始"));
    logSubscription(QStringLiteral("节点数量: %1").arg(nodes.size()));
    logSubscription(QStringLiteral("_cachedConfig 为空: %1").arg(cachedConfig.isEmpty() ? u"true" : u"false"));
    if (!cachedConfig.isEmpty()) {
        logSubscription(QStringLiteral("_cachedConfig 长度: %1, 包含 proxies: %2, 包含 mixed-port: %3")
                            .arg(cachedConfig.size())
                            .arg(cachedConfig.contains(QLatin1String("proxies:")) ? u"true" : u"false")
                            .arg(cachedConfig.contains(QLatin1String("mixed-port:")) ? u"true" : u"false"));
    }
    // The document is read again, on a worker thread: it may be some MB.
    std::optional<Json> raw;
    if (settings.sspanelMetron && !cachedConfig.isEmpty()) {
        // The lambda holds its own copy of the text, as it runs on another thread. The task is
        // named before the co_await, as in loadBuiltinTemplate.
        QCoro::Task<std::optional<Json>> reading = runInBackground([cachedConfig]() -> std::optional<Json> {
            if (!SubscriptionService::isClashYaml(cachedConfig))
                return std::nullopt;
            logSubscription(QStringLiteral("🎯 SSPanel + Clash YAML 模式：提取 proxies 注入内置模板"));
            return extractRawProxies(cachedConfig);
        });
        raw = co_await std::move(reading);
    }
    if (raw) {
        // Has to come before the generator, whose prepareDocument loads the templates from these
        // sources.
        setRulesSources(settings.clashRulesUrls);
        logSubscription(QStringLiteral("📦 提取到 %1 个原始代理配置").arg(raw->size()));
        // With an empty list control goes on to the route for parsed nodes below.
        if (!raw->empty()) {
            QString text = co_await generateClashConfigWithRawProxies(std::move(*raw));
            logSubscription(QStringLiteral("✅ 使用内置模板 + SSPanel 代理生成配置完成"));
            co_return text;
        }
        logSubscription(QStringLiteral("⚠️ 未提取到代理，回退到标准解析模式"));
    }
    logSubscription(QStringLiteral("使用客户端生成完整 Clash 配置"));
    logSubscription(QStringLiteral("节点列表:"));
    for (qsizetype i = 0; i < nodes.size() && i < 5; ++i) {
        const auto& n = nodes[i];
        logSubscription(QStringLiteral("  [%1] %2 (%3) %4:%5").arg(i).arg(n.name(), n.type(), n.server()).arg(n.port()));
    }
    if (nodes.size() > 5)
        logSubscription(QStringLiteral("  ... 还有 %1 个节点").arg(nodes.size() - 5));
    // May be the second call on this path; equal sources leave the cached template in place.
    setRulesSources(settings.clashRulesUrls);
    QString text = co_await generateFromNodes(std::move(nodes));
    logSubscription(QStringLiteral("✅ Clash YAML 生成完成，长度: %1").arg(text.size()));
    co_return text;
}

}  // namespace app
