// Whole configurations as generated on both roads, with the shipped template, remote templates, custom
// and pre-proxy rules, post-processed with and without TUN, read back strictly and validated against
// the public JSON Schema of the mihomo configuration.

#include "config/asset_bundle.h"
#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "gui_turn_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <iostream>
#include <set>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// Runs configuration generation from end to end: sample nodes, settings, custom rules and
// templates from a local HTTP server go into ClashConfigService, the generated text goes through
// CoreConfigLoader, and a strict reader checks the result before single values are compared. The
// fixture connects the service singleton to its own fields, so a test changes a field and
// generates again. Finished documents are also saved as JSON files, which the fixture hands to a
// Node script when the test ends. The service's current secret must match the text being finished,
// so each text is finished before the next one is generated.
ProxyNode node(const char* name, const char* type, const char* uuid, const char* cipher, const char* params,
               const char* server = "h.example")
{
    return ProxyNode(QStringLiteral("0"), QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(server),
                     443, QString::fromUtf8(uuid), QString::fromUtf8(cipher), Json::parse(params));
}

// One node per protocol, with names that need quoting.
QList<ProxyNode> protocolNodes()
{
    // Plain YAML would read several of these values as something else: a leading ! is a tag, & an
    // anchor, "- " a list item, and ": " splits a key from its value. The texts 0123 and yes could
    // come back as a number and a boolean. Only the first node has a server name of its own,
    // jointly with the default h.example for the rest, which the campus test uses to tell mapped
    // nodes from unmapped ones.
    return {
        node("香港 01 HK", "ss", "0123", "aes-256-gcm", "{}", "hk.example"),
        node("日本 JP vmess", "vmess", "0b7d6d2c-1111-4a4a-9d9d-123456789abc", "",
             R"({"tls":true,"sni":"jp.example","network":"ws","ws-path":"/ws","ws-host":"jp.example"})"),
        node("美国 US vless", "vless", "1b7d6d2c-1111-4a4a-9d9d-123456789abc", "",
             R"({"security":"reality","pbk":"Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw","sid":"6ba85179","sni":"www.example.com","fp":"chrome","flow":"xtls-rprx-vision"})"),
        node("!trojan grpc", "trojan", "pw:with#hash", "", R"({"network":"grpc","serviceName":"svc","sni":"t.example"})"),
        node("&hy", "hysteria", "auth", "", R"({"sni":"hy.example"})"),
        node("- hy2 节点", "hy2", "yes", "", R"({"obfs":"salamander","obfs-password":"op"})"),
        node("0123", "tuic", "2b7d6d2c-1111-4a4a-9d9d-123456789abc", "", R"({"password":"tp"})"),
        node("a: b $app_name", "anytls", "anypw", "", R"({"sni":"a.example"})"),
    };
}

std::string ruleTarget(const std::string& rule)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = rule.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(rule.substr(start, comma - start));
    // The loop stores only fields that end in a comma, so the rest of the text is added here. A
    // rule without a comma becomes a single field, and the list is therefore never empty when
    // back() is called.
    fields.push_back(rule.substr(start));
    // The count matters: in a rule of three fields the last one is the target even if it reads
    // src.
    if (fields.size() >= 4 && (fields.back() == "no-resolve" || fields.back() == "src"))
        return fields[fields.size() - 2];
    return fields.back();
}

// Reads the text as the core would be given it and checks what the core insists on: every group
// member and rule target exists, no name is used twice, the controller and DNS stay on loopback.
Json readStrictly(const QString& text)
{
    // The text is parsed twice: here for syntax and a map at the top, then by the app's own reader
    // for the JSON value that the checks below work on.
    const YAML::Node node = YAML::Load(text.toStdString());  // throws on any syntax error
    EXPECT_TRUE(node.IsMap());
    const Json document = SubscriptionService::readPlainYaml(text);
    // Proxies and groups share this one set, so a group with the name of a proxy counts as a
    // duplicate too.
    std::set<std::string> names;
    std::set<std::string> proxies;
    for (const auto& p : document["proxies"]) {
        // insert() reports false in second when the name is already there, which turns the
        // insertion itself into the duplicate check.
        EXPECT_TRUE(names.insert(p["name"].get<std::string>()).second) << "duplicate proxy " << p["name"];
        proxies.insert(p["name"].get<std::string>());
    }
    if (document.contains("proxy-groups")) {
        for (const auto& g : document["proxy-groups"])
            EXPECT_TRUE(names.insert(g["name"].get<std::string>()).second) << "duplicate group " << g["name"];
        // A second pass, because a group may name a group that comes later in the list. With one
        // pass, the main group would fail on the automatic group that follows it.
        for (const auto& g : document["proxy-groups"]) {
            for (const auto& member : g["proxies"]) {
                const auto m = member.get<std::string>();
                EXPECT_TRUE(names.count(m) || m == "DIRECT" || m == "REJECT") << g["name"] << " names " << m;
            }
        }
    }
    // Runs after all names are collected. REJECT-DROP is accepted here but not as a group member
    // above.
    for (const auto& rule : document["rules"]) {
        const std::string target = ruleTarget(rule.get<std::string>());
        EXPECT_TRUE(names.count(target) || target == "DIRECT" || target == "REJECT" || target == "REJECT-DROP")
            << "rule " << rule;
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{16}$"))
                    .match(QString::fromStdString(document["secret"].get<std::string>()))
                    .hasMatch());
    // These keys are optional, and reading a missing key from a const JSON object is not allowed,
    // so contains() is asked first. Proxies, rules and the secret are read without asking and must
    // be present.
    if (document.contains("dns") && document["dns"].contains("listen"))
        EXPECT_EQ(document["dns"]["listen"], "127.0.0.1:1053");
    if (document.contains("allow-lan"))
        EXPECT_EQ(document["allow-lan"], false);
    return document;
}

// Keeps the order of the document, so a comparison also checks where each group stands.
Strings groupNames(const Json& document)
{
    Strings names;
    for (const auto& g : document["proxy-groups"])
        names.push_back(g["name"].get<std::string>());
    return names;
}

// Returns a copy of the first group with this name, or JSON null if there is none, so a test can
// check for absence by comparing with null.
Json groupNamed(const Json& document, const std::string& name)
{
    for (const auto& g : document["proxy-groups"]) {
        if (g["name"] == name)
            return g;
    }
    return nullptr;
}

// Throws if any rule is not a text, since the whole list is converted at once.
Strings rulesOf(const Json& document) { return document["rules"].get<Strings>(); }

// The JSON type keeps keys in the order they were inserted instead of sorting them, which is what
// makes a check of the key order possible.
Strings keysOf(const Json& document)
{
    Strings keys;
    for (const auto& [k, v] : document.items())
        keys.push_back(k);
    return keys;
}

// Ties the service singleton to one test at a time: SetUp points it at the fields below and
// TearDown releases them. Tests that need another template or campus loader replace it after SetUp
// has run.
class ClashGenerationTest : public AppTest {
protected:
    void SetUp() override
    {
        auto& service = ClashConfigService::instance();
        // The singleton outlives each test, so templates kept from an earlier one are dropped
        // before the new wiring; the tests that count requests and reads depend on a fresh start.
        service.reset();
        AssetBundle::setRoot(sourceDir());  // the shipped template, read through the asset loader
        // The providers return copies of the fields as they are at the moment of the call. A
        // change made between two generations is seen by the second without setting the provider
        // again.
        service.setSettingsProvider([this] { return settings; });
        service.setCustomRulesProvider([this] { return customRules; });
        // Set for every test because one of them installs a loader that throws.
        service.setTemplateLoader(&ClashConfigService::readTemplateAsset);
        service.setMixedPortProvider([] { return 7890; });
        server.start();
    }

    // The schema check comes first, and its failed assertion leaves only that function, so the
    // cleanup below still runs.
    void TearDown() override
    {
        validateAgainstSchema();
        AssetBundle::setRoot(QString());
        auto& service = ClashConfigService::instance();
        // The providers from SetUp captured this fixture. They are replaced by ones that capture
        // nothing, or the singleton would keep a pointer to a destroyed object.
        service.setSettingsProvider([] { return GenerationSettings{}; });
        service.setCustomRulesProvider([] { return QStringList{}; });
    }

    // Waits for the asynchronous generation and returns its text before any post-processing. An
    // empty cached text means the configuration is built from the nodes; the SSPanel tests pass a
    // document there.
    QString generate(QList<ProxyNode> nodes, QString cached = {})
    {
        return awaitTask(ClashConfigService::instance().generateForSubscription(std::move(nodes), std::move(cached)));
    }

    // Post-processes with and without TUN, reads both strictly and keeps them for the schema check.
    Json finish(const QString& text, const char* label)
    {
        // Overwritten on each pass, so the caller gets the document of the last one, with TUN
        // switched on. Comparisons against it must also use a text processed with TUN on.
        Json result;
        for (bool tun : {false, true}) {
            const QString processed = CoreConfigLoader::postProcessConfig(text, tun);
            const Json document = readStrictly(processed);
            EXPECT_EQ(document["external-controller"], "127.0.0.1:19090");
            EXPECT_EQ(document["tun"]["enable"], tun);
            // Compares with the secret the service holds now, so a generation between making the
            // text and finishing it would make this fail.
            EXPECT_EQ(document["secret"].get<std::string>(), ClashConfigService::currentControllerSecret()->toStdString());
            // The name is the label plus 0 or 1, for example nodes-0.json and nodes-1.json. Two
            // calls in one test need different labels, or the second overwrites the files of the
            // first.
            const QString path = QDir(folders.temporary()).filePath(QStringLiteral("%1-%2.json").arg(QLatin1String(label)).arg(tun));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            // The file is closed when it goes out of scope at the end of the pass, so its content
            // is on disk before the schema program opens it.
            file.write(QByteArray::fromStdString(document.dump()));
            schemaFiles << path;
            result = document;
        }
        return result;
    }

    // Registers the answer for GET only. The content type can be changed, as the tests for a
    // missing charset and for a plain text list do.
    void serveTemplate(const char* path, const char* yaml, const QByteArray& contentType = "text/yaml")
    {
        server.route(QStringLiteral("GET"), QString::fromLatin1(path), FakeResponse::text(yaml, contentType));
    }
    // Builds a template entry that points at the local server. The mode and priority are passed on
    // exactly as written, which lets a test try another letter case.
    ClashRulesConfig source(const char* path, const char* mode, const char* priority) const
    {
        ClashRulesConfig c;
        c.url = server.url(QString::fromLatin1(path)).toString();
        c.name = QString::fromLatin1(path);
        c.mode = QString::fromLatin1(mode);
        c.priority = QString::fromLatin1(priority);
        return c;
    }

    void validateAgainstSchema()
    {
        // Without finished documents there is nothing to check, and after an earlier failure the
        // schema messages would only add noise to the real cause.
        if (schemaFiles.isEmpty() || HasFailure())
            return;
        const QString nodeProgram = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString modules = sourceDir() + QStringLiteral("/tests/proxy/schema/node_modules");
        // A machine without Node or the schema package still passes the other checks; the skip is
        // printed so that it does not go unseen.
        if (nodeProgram.isEmpty() || !QFileInfo::exists(modules + QStringLiteral("/meta-json-schema"))) {
            std::cout << "schema check skipped: node or the meta-json-schema package is missing (scripts/setup)\n";
            return;
        }
        QProcess process;
        // The script gets the module folder first and then all saved files, so one process checks
        // every document of the test.
        process.start(nodeProgram, QStringList{sourceDir() + QStringLiteral("/tests/proxy/schema/validate_config.js"), modules}
                                       + schemaFiles);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        // Exit code 2 counts as a skip with the script's own explanation, 0 as valid, and any
        // other code as a failure that shows the collected output.
        if (process.exitCode() == 2) {
            std::cout << "schema check skipped: " << output.toStdString() << "\n";
            return;
        }
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    }

    GenerationSettings settings;
    QStringList customRules;
    FakeHttpServer server;
    // Filled by finish() with two paths per call and read once in TearDown.
    QStringList schemaFiles;
};

// Checks the order of keys, groups and rules as well as their values, then generates twice more to
// show that nothing of one run leaks into the next.
TEST_F(ClashGenerationTest, NodeRoadWithTheShippedTemplate)
{
    LogCapture logs;
    const QString text = generate(protocolNodes());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] 内置规则模板加载成功")));
    const Json document = finish(text, "nodes");

    // Template keys keep their place; generated keys follow in the order they are set.
    EXPECT_EQ(keysOf(document), (Strings{"mixed-port", "allow-lan", "mode", "log-level", "ipv6", "unified-delay",
                                         "external-controller", "profile", "proxy-groups", "rules", "proxies",
                                         "secret", "dns", "tun"}));
    EXPECT_EQ(document["mixed-port"], 7890);
    EXPECT_EQ(document["proxies"].size(), 8u);
    // The leading zero survives only if the value was written as a quoted text; the next check
    // does the same for yes, which some YAML readers take as a boolean.
    EXPECT_EQ(document["proxies"][0]["password"], "0123");
    EXPECT_EQ(document["proxies"][5]["password"], "yes");
    EXPECT_EQ(document["proxies"][6]["name"], "0123");
    EXPECT_EQ(document["proxies"][7]["name"], "a: b $app_name");  // the placeholder stays in a node name

    const Strings all = {"香港 01 HK", "日本 JP vmess", "美国 US vless", "!trojan grpc", "&hy", "- hy2 节点", "0123",
                         "a: b $app_name"};
    // The main group lists the other four groups first, then DIRECT, then all eight nodes,
    // thirteen members in total.
    Strings mainMembers = {"♻️ 自动选择", "🇭🇰 香港节点", "🇯🇵 日本节点", "🇺🇸 美国节点", "DIRECT"};
    mainMembers.insert(mainMembers.end(), all.begin(), all.end());
    EXPECT_EQ(groupNames(document), (Strings{"Vemra", "♻️ 自动选择", "🇭🇰 香港节点", "🇯🇵 日本节点", "🇺🇸 美国节点"}));
    EXPECT_EQ(groupNamed(document, "Vemra")["proxies"].get<Strings>(), mainMembers);
    EXPECT_EQ(groupNamed(document, "♻️ 自动选择")["proxies"].get<Strings>(), all);
    // A region group takes just the nodes whose names fit it: one of the eight here, while the
    // automatic group above takes them all.
    EXPECT_EQ(groupNamed(document, "🇭🇰 香港节点")["proxies"].get<Strings>(), Strings{"香港 01 HK"});
    EXPECT_EQ(rulesOf(document).back(), "MATCH,Vemra");

    // The template is read once and kept whole for the next generations; only the secret is new each time.
    for (int again = 0; again < 2; ++again) {
        // Processed with TUN on, because the document from finish() is that variant too. The
        // secret is removed from both copies before the comparison.
        Json next = readStrictly(CoreConfigLoader::postProcessConfig(generate(protocolNodes()), true));
        Json first = document;
        next.erase("secret");
        first.erase("secret");
        EXPECT_EQ(next, first);
    }
}

TEST_F(ClashGenerationTest, FallbackConfigurationWorkedResult)
{
    // The co_return is never reached, but it makes the lambda a coroutine. The exception is then
    // raised inside the task and arrives where the service awaits it, like a real read error.
    ClashConfigService::instance().setTemplateLoader([]() -> QCoro::Task<QString> {
        throw std::runtime_error("asset missing");
        co_return QString();
    });
    LogCapture logs;
    const QString text = generate({node("A", "ss", "pa", "", "{}"), node("B", "ss", "pb", "", "{}")});
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] 加载内置规则模板失败: asset missing")));
    // Read before post-processing, so the keys are exactly those that generation writes; tun, for
    // one, is not among them yet.
    const Json raw = SubscriptionService::readPlainYaml(text);
    EXPECT_EQ(keysOf(raw), (Strings{"mixed-port", "allow-lan", "mode", "log-level", "external-controller", "dns",
                                    "proxies", "proxy-groups", "rules", "secret"}));
    EXPECT_EQ(raw["allow-lan"], false);
    EXPECT_EQ(raw["proxy-groups"], Json::parse(R"([
        {"name": "Vemra", "type": "select", "proxies": ["A", "B"]},
        {"name": "♻️ 自动选择", "type": "url-test", "url": "http://www.gstatic.com/generate_204", "interval": 300, "proxies": ["A", "B"]}
    ])"));
    // The built-in fallback has just these two rules, and the last one sends everything else to
    // the main group.
    EXPECT_EQ(rulesOf(raw), (Strings{"GEOIP,CN,DIRECT", "MATCH,Vemra"}));
    finish(text, "fallback");

    // Without nodes both groups go and the groups are written as an empty list.
    const Json empty = SubscriptionService::readPlainYaml(generate({}));
    EXPECT_EQ(empty["proxy-groups"], Json::array());
    // Every generation has a fresh secret.
    const auto first = ClashConfigService::currentControllerSecret();
    // The text is not needed; the call is made for the new secret it leaves in the service.
    generate({});
    EXPECT_NE(ClashConfigService::currentControllerSecret(), first);
}

TEST_F(ClashGenerationTest, CustomRulesAreValidatedAndPutFirst)
{
    // Six rules go in and four come out. Spaces around the target are trimmed and reject becomes
    // REJECT; proxy in either case becomes the main group, with no-resolve kept behind it; an
    // existing group is left as it is. The unknown group is dropped, and so is the rule with a
    // line break, whose second line could otherwise become a setting of its own.
    customRules = {QStringLiteral("DOMAIN-SUFFIX,ads.example, reject "), QStringLiteral("DOMAIN,x.example,proxy"),
                   QStringLiteral("IP-CIDR,10.1.0.0/16,PROXY,no-resolve"), QStringLiteral("DOMAIN,y.example,NoSuchGroup"),
                   QStringLiteral("DOMAIN,z.example,🇭🇰 香港节点"), QStringLiteral("DOMAIN,evil.example,DIRECT\nmode: global")};
    LogCapture logs;
    const Json document = finish(generate(protocolNodes()), "custom");
    const Strings rules = rulesOf(document);
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 4),
              (Strings{"DOMAIN-SUFFIX,ads.example,REJECT", "DOMAIN,x.example,Vemra", "IP-CIDR,10.1.0.0/16,Vemra,no-resolve",
                       "DOMAIN,z.example,🇭🇰 香港节点"}));
    // The template's first rule directly after the four shows that neither of the two refused
    // rules was kept.
    EXPECT_EQ(rules[4], "DOMAIN-SUFFIX,local,DIRECT");
    EXPECT_EQ(document["mode"], "rule");
    EXPECT_TRUE(logs.contains(QStringLiteral("忽略目标不存在的自定义规则: DOMAIN,y.example,NoSuchGroup")));
}

// Two templates and a missing one are merged with the shipped rules, then the same settings are
// generated again to see what is loaded anew.
TEST_F(ClashGenerationTest, RemoteTemplatesMergeByPriority)
{
    serveTemplate("/a.yaml", "rules:\n  - DOMAIN,shared.example,DIRECT\n  - DOMAIN,a.example,reject\n"
                             "dns:\n  enable: true\n  listen: 0.0.0.0:53\n  proxy-server-nameserver:\n    - https://doh.pub/dns-query\n");
    // Repeats a rule of the first template and brings a group, to show which parts of a later
    // merge template count.
    serveTemplate("/b.yaml", "rules:\n  - DOMAIN,b.example,DIRECT\n  - DOMAIN,shared.example,DIRECT\n"
                             "proxy-groups:\n  - name: ignored\n");
    settings.clashRulesUrls = {source("/a.yaml", "merge", "high"), source("/b.yaml", "merge", "low"),
                               source("/missing.yaml", "merge", "high")};
    LogCapture logs;
    const Json document = finish(generate(protocolNodes()), "merge");
    const Strings rules = rulesOf(document);
    // High priority comes first, then low, then the shipped rules. The shared rule stays once, at
    // its high place, so the low template adds one of its two rules: 2 + 1 = 3, the count in the
    // log line below.
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 4),
              (Strings{"DOMAIN,shared.example,DIRECT", "DOMAIN,a.example,REJECT", "DOMAIN,b.example,DIRECT",
                       "DOMAIN-SUFFIX,local,DIRECT"}));
    // Only the first merge template gives sections; its DNS block answers on loopback only.
    EXPECT_EQ(groupNamed(document, "ignored"), Json(nullptr));
    // The template asked for every interface on port 53; both address and port are replaced.
    EXPECT_EQ(document["dns"]["listen"], "127.0.0.1:1053");
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] ❌ 加载失败: HTTP 404")));
    EXPECT_TRUE(logs.contains(QStringLiteral("合并后规则数量: 3 (高优先: 2, 低优先: 1)")));

    // Kept whole for the next generation; a new name alone does not drop it, a new priority does.
    server.clearRequests();
    settings.clashRulesUrls[0].name = QStringLiteral("renamed");
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(rulesOf(readStrictly(generate(protocolNodes()))), rules);
    // Zero also covers the missing template: its failed load is not tried again while the list of
    // sources stays the same in what counts.
    EXPECT_EQ(server.requests().size(), 0);
    settings.clashRulesUrls[1].priority = QStringLiteral("high");
    generate(protocolNodes());
    // The changed priority makes the service fetch this template once more.
    EXPECT_EQ(server.countTo(QStringLiteral("/b.yaml")), 1);
}

// Templates are read off the GUI thread. Anchors shared inside a template read as before; a template
// whose aliases would copy a large value again and again is refused and the others still apply.
TEST_F(ClashGenerationTest, RemoteTemplatesWithAnchorsAndAHostileOne)
{
    serveTemplate("/anchors.yaml", "dns:\n  enable: true\n  nameserver: &ns [https://doh.pub/dns-query]\n"
                                   "  proxy-server-nameserver: *ns\n"
                                   "rules:\n  - &cn DOMAIN-SUFFIX,cn.example,DIRECT\n  - DOMAIN,anchor.example,reject\n");
    // The text stays near one megabyte, but the forty aliases each stand for the long rule.
    // Written out they would give about 41 megabytes, which is what the reader has to notice
    // before it copies them.
    QByteArray bomb = "rules:\n  - &big DOMAIN-SUFFIX," + QByteArray(1000000, 'b') + ",DIRECT\n";
    for (int i = 0; i < 40; ++i)
        bomb += "  - *big\n";
    bomb += "  - DOMAIN,bomb.example,DIRECT\n";
    server.route(QStringLiteral("GET"), QStringLiteral("/bomb.yaml"), FakeResponse::text(bomb, "text/yaml"));
    // The refused template stands first, so the second one's rules prove that the failure did not
    // end the loading.
    settings.clashRulesUrls = {source("/bomb.yaml", "merge", "high"), source("/anchors.yaml", "merge", "high")};
    LogCapture logs;
    // Must exist before the generation starts, since it counts the reading work done while it is
    // alive.
    GuiTurnProbe probe;
    const Json document = finish(generate(protocolNodes()), "anchors");
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] ❌ 加载 ") + server.url(QStringLiteral("/bomb.yaml")).toString()
                              + QStringLiteral(" 失败: YAML 内容过多")));
    const Strings rules = rulesOf(document);
    // The anchor mark is gone from the first rule and the text behind it is unchanged. No rule of
    // the refused template appears, not even its short last one.
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 3),
              (Strings{"DOMAIN-SUFFIX,cn.example,DIRECT", "DOMAIN,anchor.example,REJECT", "DOMAIN-SUFFIX,local,DIRECT"}));
    // The alias reads as a full copy of the list it points to.
    EXPECT_EQ(document["dns"]["proxy-server-nameserver"], Json::array({"https://doh.pub/dns-query"}));
    EXPECT_EQ(document["dns"]["nameserver"], Json::array({"https://doh.pub/dns-query"}));
    // The built-in template and both remote ones.
    EXPECT_EQ(probe.works.load(), 3);
    EXPECT_EQ(probe.onGuiThread.load(), 0);
    EXPECT_EQ(probe.withoutTurn.load(), 0);
}

// A remote template that asks for access from the local network, an address and a controller of its
// own, a web interface and a listener on every interface: the core still answers on loopback only, on
// the app's controller with the app's secret.
TEST_F(ClashGenerationTest, ATemplateCannotOpenTheCoreToTheNetwork)
{
    // Covers each way to name a listening address: top-level keys, listeners with and without a
    // listen value, and tunnels both as one text and as a map.
    serveTemplate("/lan.yaml", "allow-lan: true\n"
                               "bind-address: \"*\"\n"
                               "external-controller: 0.0.0.0:9090\n"
                               "external-controller-tls: 0.0.0.0:9443\n"
                               "external-controller-unix: mihomo.sock\n"
                               "external-doh-server: /dns-query\n"
                               "external-ui: ui\n"
                               "external-ui-url: https://ui.example/ui.zip\n"
                               "secret: theirs\n"
                               "listeners:\n"
                               "  - {name: lan, type: mixed, port: 7899, listen: 0.0.0.0}\n"
                               "  - {name: open, type: socks, port: 7898}\n"
                               "tunnels:\n"
                               "  - tcp/udp,0.0.0.0:6553,114.114.114.114:53,DIRECT\n"
                               "  - {network: [tcp], address: \"[::]:7777\", target: t.example:80, proxy: DIRECT}\n"
                               "rules:\n  - DOMAIN,lan.example,DIRECT\n");
    settings.clashRulesUrls = {source("/lan.yaml", "merge", "high")};
    const Json document = finish(generate(protocolNodes()), "lan");  // our controller and secret, schema-checked
    EXPECT_EQ(document["allow-lan"], false);
    // These keys are removed altogether instead of being rewritten.
    for (const char* key : {"bind-address", "external-controller-tls", "external-controller-unix", "external-doh-server",
                            "external-ui", "external-ui-url"})
        EXPECT_FALSE(document.contains(key)) << key;
    EXPECT_NE(document["secret"], "theirs");
    // The second listener named no address, so one is added; leaving it out would hand the choice
    // to the core.
    EXPECT_EQ(document["listeners"], Json::parse(R"([
        {"name": "lan", "type": "mixed", "port": 7899, "listen": "127.0.0.1"},
        {"name": "open", "type": "socks", "port": 7898, "listen": "127.0.0.1"}
    ])"));
    // Only the listening side changes. The ports and the targets behind them stay as the template
    // gave them, in the text form and in the map form, where the IPv6 wildcard also becomes the
    // IPv4 loopback address.
    EXPECT_EQ(document["tunnels"], Json::parse(R"([
        "tcp/udp,127.0.0.1:6553,114.114.114.114:53,DIRECT",
        {"network": ["tcp"], "address": "127.0.0.1:7777", "target": "t.example:80", "proxy": "DIRECT"}
    ])"));
    EXPECT_EQ(rulesOf(document).front(), "DOMAIN,lan.example,DIRECT");

    // The SSPanel road ends the same way.
    settings.sspanelMetron = true;
    // No nodes are passed: the proxies come from the cached document while the same template is
    // still in the settings. The new label keeps the files of the first call.
    const Json raw = finish(generate({}, QStringLiteral("proxies:\n  - {name: a, type: ss, server: h.example, port: 1, "
                                                        "cipher: aes-128-gcm, password: p}\n")),
                            "lan-raw");
    EXPECT_EQ(raw["allow-lan"], false);
    EXPECT_FALSE(raw.contains("bind-address"));
    EXPECT_FALSE(raw.contains("external-ui"));
}

// One template in replace mode stands between merge templates of both priorities, so the result
// shows what each of them may still add.
TEST_F(ClashGenerationTest, ReplaceTemplateTakesOver)
{
    serveTemplate("/a.yaml", "rules:\n  - DOMAIN,a.example,DIRECT\n");
    // The doubled rule checks that the template's own list is taken unchanged, and $app_name
    // checks that the name is filled in for groups and for their members.
    serveTemplate("/b.yaml",
                  "proxy-groups:\n  - name: $app_name\n    type: select\n  - name: 🐟 漏网之鱼\n    type: select\n"
                  "    proxies:\n      - $app_name\n      - DIRECT\n"
                  "rules:\n  - DOMAIN,b.example,direct\n  - DOMAIN,b.example,direct\n  - MATCH,🐟 漏网之鱼\n");
    serveTemplate("/c.yaml", "rules:\n  - DOMAIN,b.example,direct\n  - DOMAIN,c.example,DIRECT\n"
                             "sniffer:\n  enable: true\n");
    // Share links instead of a YAML map: this source has to fail by itself without stopping the
    // others.
    serveTemplate("/list.txt", "ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#n\n", "text/plain");
    // The capital letter in the mode is deliberate: it must work like the lower-case form.
    settings.clashRulesUrls = {source("/a.yaml", "merge", "high"), source("/b.yaml", "Replace", "high"),
                               source("/c.yaml", "merge", "low"), source("/list.txt", "merge", "high")};
    LogCapture logs;
    const Json document = finish(generate(protocolNodes()), "replace");
    const Strings rules = rulesOf(document);
    // The high-priority merge rule is gone although its source comes first in the list. The low
    // one adds only the rule that the replacing template lacks, and the shipped rules follow.
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 5),
              (Strings{"DOMAIN,b.example,DIRECT", "DOMAIN,b.example,DIRECT", "MATCH,🐟 漏网之鱼", "DOMAIN,c.example,DIRECT",
                       "DOMAIN-SUFFIX,local,DIRECT"}));
    EXPECT_EQ(rules.back(), "MATCH,Vemra");
    // The automatic and region groups of the shipped template are absent, so the groups come from
    // the replacing template alone.
    EXPECT_EQ(groupNames(document), (Strings{"Vemra", "🐟 漏网之鱼"}));
    EXPECT_EQ(groupNamed(document, "🐟 漏网之鱼")["proxies"][0], "Vemra");
    // A merge template gives rules but no sections once another template replaces.
    EXPECT_FALSE(document.contains("sniffer"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] ❌ 加载 ") + server.url(QStringLiteral("/list.txt")).toString()
                              + QStringLiteral(" 失败: ")));
}

TEST_F(ClashGenerationTest, TemplateWithoutCharsetIsUtf8)
{
    // The type names no charset. Decoded as Latin-1, each of these characters would turn into
    // several others, and the exact comparison below would fail.
    serveTemplate("/zh.yaml", "rules:\n  - DOMAIN-SUFFIX,例子.测试,DIRECT\n", "application/yaml");
    settings.clashRulesUrls = {source("/zh.yaml", "merge", "high")};
    const Json document = finish(generate(protocolNodes()), "utf8");
    EXPECT_EQ(rulesOf(document).front(), "DOMAIN-SUFFIX,例子.测试,DIRECT");
}

// Generates with forced rules and then without them, to separate what the pre-proxy always adds
// from what only forcing adds.
TEST_F(ClashGenerationTest, PreProxyEntriesGroupAndForcedRules)
{
    settings.preProxy.enabled = true;
    settings.preProxy.forced = true;
    settings.preProxy.nodes = {PreProxyNode::fromJson(Json::parse(
        R"({"name":"前置","type":"ss","server":"p.example","port":8388,"cipher":"aes-256-gcm","password":"0123"})"))};
    // Two addresses on one host must give a single rule, and the paths here and in the download
    // address must not reach the rules.
    settings.apiUrls = {QStringLiteral("https://api.example.com"), QStringLiteral("https://api.example.com/v2")};
    settings.updateDownloadUrls = {QStringLiteral("https://dl.example.net/setup.exe")};
    settings.chatwootBaseUrl = QStringLiteral("https://chat.example.org");
    const Json document = finish(generate(protocolNodes()), "preproxy");
    // The entry is put before the eight nodes and its name gets a prefix, which the group then
    // uses.
    EXPECT_EQ(document["proxies"][0]["name"], "🔒 前置");
    EXPECT_EQ(document["proxies"][0]["password"], "0123");
    EXPECT_EQ(groupNames(document).front(), "🔒 前置代理");
    EXPECT_EQ(groupNamed(document, "🔒 前置代理")["proxies"], Json::array({"🔒 前置"}));
    // The pre-proxy entry takes no part in the expansion of the template's groups.
    const Json autoSelect = groupNamed(document, "♻️ 自动选择");
    // The group is held in a variable first. groupNamed() returns a copy, and a loop straight over
    // a member of that temporary would read it after it is destroyed.
    for (const auto& member : autoSelect["proxies"])
        EXPECT_NE(member, "🔒 前置");
    const Strings rules = rulesOf(document);
    // Eight forced rules come first: one for the two API addresses, one for the download, three
    // for GitHub, one for the configured chat server and two fixed chat hosts. The shipped rules
    // start at the ninth place.
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 10),
              (Strings{"DOMAIN-SUFFIX,api.example.com,🔒 前置代理", "DOMAIN-SUFFIX,dl.example.net,🔒 前置代理",
                       "DOMAIN-SUFFIX,github.com,🔒 前置代理", "DOMAIN-SUFFIX,raw.githubusercontent.com,🔒 前置代理",
                       "DOMAIN-SUFFIX,objects.githubusercontent.com,🔒 前置代理", "DOMAIN-SUFFIX,chat.example.org,🔒 前置代理",
                       "DOMAIN-SUFFIX,client.crisp.chat,🔒 前置代理", "DOMAIN-SUFFIX,client.relay.crisp.chat,🔒 前置代理",
                       "DOMAIN-SUFFIX,local,DIRECT", "IP-CIDR,127.0.0.0/8,DIRECT,no-resolve"}));

    settings.preProxy.forced = false;
    const Json notForced = SubscriptionService::readPlainYaml(generate(protocolNodes()));
    // Without forcing, the rules begin with the shipped ones, but the group is still there to be
    // chosen by hand.
    EXPECT_EQ(notForced["rules"][0], "DOMAIN-SUFFIX,local,DIRECT");
    EXPECT_EQ(notForced["proxy-groups"][0]["name"], "🔒 前置代理");
}

TEST_F(ClashGenerationTest, RawProxiesRoadOfSSPanel)
{
    settings.sspanelMetron = true;
    settings.campusMappings = {CampusMapping{QStringLiteral("hk.example"), QStringLiteral("10.0.0.8")},
                               CampusMapping{QStringLiteral("jp.example"), QStringLiteral("")}};
    // Five entries, two of them usable: the first is a traffic notice with the shape of a node,
    // the second has no name, and the last is not a map.
    const QString cached = QStringLiteral(R"(mixed-port: 7890
proxies:
  - {name: "剩余流量：10 GB", type: ss, server: info.example, port: 1, cipher: aes-256-gcm, password: x}
  - {type: ss, server: anon.example, port: 1, cipher: aes-256-gcm, password: x}
  - {name: HK 港, type: ss, server: hk.example, port: 8388, cipher: aes-256-gcm, password: "0123", udp: true}
  - name: JP vmess
    type: vmess
    server: JP.example
    port: 443
    uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc
    alterId: 0
    cipher: auto
    network: ws
    ws-opts: {path: /ws, headers: {Host: jp.example}}
  - not a map
)");
    LogCapture logs;
    // Nodes are passed as well, but usable proxies in the cached document win: two proxies come
    // out, not eight.
    const Json document = finish(generate(protocolNodes(), cached), "raw");
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] 🎯 SSPanel + Clash YAML 模式：提取 proxies 注入内置模板")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] ⏭️ 跳过无效节点: 剩余流量：10 GB")));
    // Stops the test on a wrong count, because the lines below read both entries by position.
    ASSERT_EQ(document["proxies"].size(), 2u);
    // The whole entry is compared: only the server is changed by the mapping, while the quoted
    // password stays a text and udp is carried over.
    EXPECT_EQ(document["proxies"][0], Json::parse(R"({"name":"HK 港","type":"ss","server":"10.0.0.8","port":8388,
        "cipher":"aes-256-gcm","password":"0123","udp":true})"));
    EXPECT_EQ(document["proxies"][1]["server"], "JP.example");  // the mapping is exact and case-sensitive
    EXPECT_EQ(document["proxies"][1]["ws-opts"]["headers"]["Host"], "jp.example");
    // The cached proxies fill the groups of the template by name, just as nodes do.
    EXPECT_EQ(groupNamed(document, "🇭🇰 香港节点")["proxies"], Json::array({"HK 港"}));

    // A Clash document without usable proxies takes the node road.
    logs.clear();
    // The only entry is a text, so nothing is left to extract and the eight nodes passed along are
    // used.
    const Json fallback = SubscriptionService::readPlainYaml(generate(protocolNodes(), QStringLiteral("proxies:\n  - text\n")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] ⚠️ 未提取到代理，回退到标准解析模式")));
    EXPECT_EQ(fallback["proxies"].size(), 8u);
}

// Share links as a subscription server sends them, through the list parser into the configuration:
// numbers that the links carry as texts are YAML numbers, ss obfs plugins become the core's obfs plugin.
TEST_F(ClashGenerationTest, ShareLinkOptionsReachTheCoreInItsOwnTypes)
{
    // Encodes a text the way these links carry it: the whole JSON of a vmess link, or just the
    // method and password of an ss link.
    const auto b64 = [](const char* text) { return QString::fromLatin1(QByteArray(text).toBase64()); };
    // The links come in pairs that differ in one point: aid and port as text or as number, speeds
    // given or left out, and ss credentials plain or encoded. In the plugin options %3B and %3D
    // stand for the semicolon and the equals sign, so they must be decoded before they can be
    // split.
    const QString links = QStringLiteral("vmess://") + b64(R"({"ps":"vm text aid","add":"v.example","port":"443","id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":"0"})")
        + QStringLiteral("\nvmess://") + b64(R"({"ps":"vm number aid","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":2})")
        + QStringLiteral("\nhysteria://hy.example:36712?auth=a&upmbps=30&downmbps=200#hy given"
                         "\nhysteria://hy.example:36712?auth=a#hy defaults"
                         "\nss://aes-128-gcm:pw@s.example:8389/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example#ss http"
                         "\nss://")
        + b64("chacha20-ietf-poly1305:pw")
        + QStringLiteral("@s.example:8390?plugin=simple-obfs%3Bobfs%3Dtls%3Bobfs-host%3Dt.example#ss tls\n");
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(links);
    ASSERT_EQ(nodes.size(), 6);
    const QString text = generate(nodes);
    const Json document = finish(text, "links");
    const Json& proxies = document["proxies"];
    ASSERT_EQ(proxies.size(), 6u);
    // Read back with the core schema: a quoted "0" would come back as a text.
    EXPECT_EQ(proxies[0]["alterId"], 0);
    EXPECT_EQ(proxies[1]["alterId"], 2);
    EXPECT_EQ(proxies[2]["up"], 30);
    EXPECT_EQ(proxies[2]["down"], 200);
    // This link names no speeds, so the defaults of 50 up and 100 down appear; the link before it
    // keeps its own 30 and 200.
    EXPECT_EQ(proxies[3]["up"], 50);
    EXPECT_EQ(proxies[3]["down"], 100);
    // Looks at the raw text as well, since a quoted zero anywhere in it would mean that a number
    // was written as a text.
    EXPECT_FALSE(text.contains(QStringLiteral("\"0\""))) << text.toStdString();
    EXPECT_EQ(proxies[4], Json::parse(R"({"name":"ss http","type":"ss","server":"s.example","port":8389,
        "cipher":"aes-128-gcm","password":"pw","udp":true,"plugin":"obfs","plugin-opts":{"mode":"http","host":"cdn.example"}})"));
    EXPECT_EQ(proxies[5]["port"], 8390);
    // Both plugin names found in links, obfs-local above and simple-obfs here, end as the same
    // plugin with the same option keys.
    EXPECT_EQ(proxies[5]["plugin"], "obfs");
    EXPECT_EQ(proxies[5]["plugin-opts"], Json::parse(R"({"mode":"tls","host":"t.example"})"));
}

TEST_F(ClashGenerationTest, CampusNetworkFromTheRawConfiguration)
{
    // The settings value has two forms, and this one is a list of mappings. The entry with an
    // empty domain must match nothing, which the unchanged server of the second node shows.
    settings.rawCampusNetwork = Json::parse(R"([{"domain":"hk.example","ip":"10.9.9.9"},{"domain":"","ip":"1.1.1.1"}])");
    const Json document = finish(generate(protocolNodes()), "campus");
    EXPECT_EQ(document["proxies"][0]["server"], "10.9.9.9");
    EXPECT_EQ(document["proxies"][1]["server"], "h.example");

    // A text in place of the list is an address to load mappings from. The loader is replaced
    // below, so the test needs no network.
    settings.rawCampusNetwork = "https://campus.example/list.json";
    ClashConfigService::instance().setCampusLoader([]() -> QCoro::Task<QList<CampusMapping>> {
        co_return QList<CampusMapping>{CampusMapping{QStringLiteral("h.example"), QStringLiteral("10.1.1.1")}};
    });
    const Json remote = SubscriptionService::readPlainYaml(generate(protocolNodes()));
    // Only the loaded mappings apply now: the first node, mapped before, has its own server name
    // again, and the nodes on the default server get the new address.
    EXPECT_EQ(remote["proxies"][0]["server"], "hk.example");
    EXPECT_EQ(remote["proxies"][1]["server"], "10.1.1.1");
}

}  // namespace
}  // namespace app::test
