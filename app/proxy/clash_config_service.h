#pragma once

#include "config/campus_network_config.h"
#include "config/clash_rules_config.h"
#include "config/pre_proxy_config.h"
#include "proxy/plain_text_get.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace app {

class ProxyNode;

// What the generator reads from the application configuration, gathered at each generation.
struct GenerationSettings {
    bool sspanelMetron = false;
    QList<ClashRulesConfig> clashRulesUrls;
    PreProxyConfig preProxy;
    // The loaded campus-network mappings, and the raw value of "campusNetwork" in the configuration
    // JSON (a list of {domain, ip} or a text naming a remote source).
    QList<CampusMapping> campusMappings;
    nlohmann::ordered_json rawCampusNetwork;
    QStringList apiUrls;
    // The update download URLs of "android", "macos" and "windows", those that are set, in this order.
    QStringList updateDownloadUrls;
    QString chatwootBaseUrl;
};

// Turns the user's subscription into the proxy core's configuration text (a Clash/mihomo YAML
// document): the built-in rule template with the remote templates laid over it, the proxy entries,
// the groups filled with the nodes, the custom and pre-proxy rules and a fresh controller secret.
// The configuration is kept as an insertion-ordered tree so that the written YAML keeps the order in
// which the template and the generation give its keys.
class ClashConfigService {
public:
    using Json = nlohmann::ordered_json;
    using SettingsProvider = std::function<GenerationSettings()>;
    // The campus-network section loaded from its remote source (waited for on the node road).
    using CampusLoader = std::function<QCoro::Task<QList<CampusMapping>>()>;
    // GET of one URL; throws when no reply arrives.
    using TextFetcher = std::function<QCoro::Task<PlainTextReply>(QString url)>;
    // The text of the built-in rule template (already deciphered); throws when it cannot be read.
    using TemplateLoader = std::function<QCoro::Task<QString>()>;

    static ClashConfigService& instance();

    // The road chooser: on an SSPanel Metron panel whose last subscription document is Clash YAML,
    // its raw proxies are taken over; otherwise one entry is made per node.
    QCoro::Task<QString> generateForSubscription(QList<ProxyNode> nodes, QString cachedConfig);
    // The plain maps under "proxies" of a YAML document; an empty list on any failure. A pure function of
    // the text: it may run on a worker thread.
    static Json extractRawProxies(const QString& text);

    QCoro::Task<QString> generateFromNodes(QList<ProxyNode> nodes);
    QCoro::Task<QString> generateClashConfigWithRawProxies(Json proxies);

    // The built-in template (kept after its first successful load), or a new fallback configuration.
    QCoro::Task<Json> loadBuiltinTemplate();
    Json fallbackConfig() const;
    // A new controller secret: 16 characters of a-z, A-Z, 0-9 from a cryptographic random source,
    // stored as the process-wide value before it is returned.
    static QString controllerSecret();
    // The secret of the last generation; none before the first.
    static std::optional<QString> currentControllerSecret();

    // The campus-network address of a host (exact, case-sensitive match), or the host itself.
    static QString resolveHost(const QList<CampusMapping>& mappings, const QString& host);

    // Appends the pre-proxy entries ("🔒 <name>") to the list and gives their names.
    std::vector<std::string> addPreProxyNodes(Json& proxies) const;

    // Remote rule templates.
    void setRulesSources(const QList<ClashRulesConfig>& sources);
    QCoro::Task<std::optional<Json>> loadRemoteTemplates();
    static Json mergeTemplate(const Json& base, const Json& remote);
    static Json normalizeRemoteRule(const Json& rule);
    bool hasMergedRemoteTemplate() const { return _mergedTemplate.has_value(); }

    // Groups, rule targets and pre-proxy rules.
    static Json filterProxyGroups(const Json& groups, const std::vector<std::string>& nodeNames);
    static std::string rewriteRuleTarget(const std::string& rule);
    // Removes the rules whose target is one of the dropped group names (as the template writes them).
    static void dropRulesToGroups(Json& document, const std::unordered_set<std::string>& dropped);
    void mergeCustomRules(Json& document) const;
    static void addPreProxyGroup(Json& document, const std::vector<std::string>& names);
    void addPreProxyRules(Json& document) const;

    // The policies of the core that a proxy name may not shadow.
    static const std::vector<std::string>& builtinPolicies();
    // The name itself when it is not taken yet, else the name followed by " (1)", " (2)", ... (the
    // first free one); the result is added to taken.
    static std::string uniqueNodeName(const std::string& name, std::unordered_set<std::string>& taken);

    // The nodes that the last generation wrote under another name than the subscription gave them
    // (their name repeats a group of the templates, a policy or a pre-proxy entry): the node's name
    // to the name the core knows. Names of a parsed subscription are unique, so the name tells the
    // node. Empty before the first generation.
    const QHash<QString, QString>& renamedNodes() const { return _renamedNodes; }

    // One proxy entry per node, by protocol; a node of a Clash document gives its own entry.
    static Json proxyFromNode(const ProxyNode& node);
    // The same under the given name.
    static Json proxyFromNode(const ProxyNode& node, std::string name);

    // The block-style YAML writer of the generated configuration.
    static std::string writeYaml(const Json& map, int level = 0);
    static void writeYamlList(std::string& buffer, const Json& list, int level);
    // One item of a block list at the given level, as writeYamlList writes it.
    static void writeYamlListItem(std::string& buffer, const Json& item, int level);
    // A list under a top-level key written ahead of its document: `count` items of writeYamlListItem
    // at level 1. The document holds an empty list under the key, in its place.
    struct WrittenList {
        std::string key;
        std::string items;
        size_t count = 0;
    };
    // The top-level map with the written list put in under its key.
    static std::string writeYaml(const Json& map, const WrittenList& written);
    static std::string yamlScalar(const Json& value);

    // Puts the product's name in for the placeholder "$app_name" where the template may use it: group
    // names, group members that are not proxy names, and rule targets. Other values (passwords, node
    // names, hosts) are never touched.
    static void putInProductName(Json& document);

    // The public connectivity probe of url-test groups.
    static QString probeUrl();
    static constexpr const char* kProductName = "Vemra";
    static constexpr const char* kPlaceholder = "$app_name";
    static constexpr const char* kPreProxyGroup = "🔒 前置代理";

    // Seams: what the generator reaches outside the process.
    void setTextFetcher(TextFetcher fetcher) { _fetcher = std::move(fetcher); }
    void setTemplateLoader(TemplateLoader loader) { _templateLoader = std::move(loader); }
    void setMixedPortProvider(std::function<int()> provider) { _mixedPort = std::move(provider); }
    void setSettingsProvider(SettingsProvider provider) { _settings = std::move(provider); }
    void setCampusLoader(CampusLoader loader) { _campusLoader = std::move(loader); }
    // The custom rules put in front of the rules (the merged list of CustomRulesService by default).
    void setCustomRulesProvider(std::function<QStringList()> provider) { _customRules = std::move(provider); }
    // Forgets the kept built-in template, rule sources and merged remote template (tests).
    void reset();
    // Puts every seam above back to its default (tests).
    void restoreDefaultSeams();

    // The default seams: a GET routed like the module's other requests (a body without a declared
    // charset is read as UTF-8), and the rule template asset.
    static QCoro::Task<PlainTextReply> plainGet(QString url);
    static QCoro::Task<QString> readTemplateAsset();

private:
    ClashConfigService();

    struct RulesSource {
        QString url;
        QString name;
        QString mode;
        QString priority;
    };

    QCoro::Task<QList<CampusMapping>> campusNetworkForNodes(GenerationSettings settings) const;
    QCoro::Task<Json> prepareDocument();
    // filterProxyGroups for node names that are known to be distinct (those of a generation).
    static Json filterProxyGroups(const Json& groups, const std::vector<std::string>& nodeNames, bool namesUnique);
    // The names of the proxy entries: given when the entries were written ahead of the document
    // (WrittenList), read from the document's "proxies" otherwise (none given).
    struct ProxyNames {
        const std::vector<std::string>* preProxy = nullptr;
        const std::vector<std::string>* nodes = nullptr;
    };
    static void gatherProxyNames(const Json& document, const ProxyNames* given,
                                 std::unordered_set<std::string_view>& names);
    void mergeCustomRules(Json& document, const ProxyNames* given) const;
    static void putInProductName(Json& document, const ProxyNames* given);
    // The document's YAML text; `writtenProxies` holds the proxy entries when they were written ahead.
    std::string finishDocument(Json& document, const std::vector<std::string>& nodeNames,
                               const std::vector<std::string>& preProxyNames, const GenerationSettings& settings,
                               const WrittenList* writtenProxies = nullptr) const;
    std::vector<std::string> addPreProxyNodes(Json& proxies, const GenerationSettings& settings) const;
    void addPreProxyRules(Json& document, const GenerationSettings& settings) const;

    std::optional<Json> _builtinTemplate;
    QList<RulesSource> _sources;
    std::optional<Json> _mergedTemplate;
    QHash<QString, QString> _renamedNodes;

    SettingsProvider _settings;
    CampusLoader _campusLoader;
    std::function<QStringList()> _customRules;
    TextFetcher _fetcher;
    TemplateLoader _templateLoader;
    std::function<int()> _mixedPort;
};

}  // namespace app
