// Hostile subscriptions through both roads to the core configuration: Clash YAML entries kept whole
// (the connect road and the SSPanel road give the same entries), share links with unusable
// addresses, names that repeat or shadow a group or policy, and custom rules. Every configuration
// written here is read back strictly and validated against the mihomo schema.

#include "config_check.h"
#include "generation_fixture.h"

#include "proxy/clash_config_service.h"
#include "proxy/custom_rules_service.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// A small rule template: the product group, an automatic group, two pattern groups (one of which
// no node matches) and a group of built-in targets only.
constexpr const char* kTemplate = R"(mixed-port: 6789
allow-lan: false
mode: rule
log-level: info
external-controller: 127.0.0.1:9090
proxy-groups:
  - name: $app_name
    type: select
    proxies:
      - ♻️ 自动选择
      - 🇭🇰 香港节点
      - 🇯🇵 日本节点
      - DIRECT
  - name: ♻️ 自动选择
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    tolerance: 50
  - name: 🇭🇰 香港节点
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies:
      - /香港|HK/
  - name: 🇯🇵 日本节点
    type: select
    proxies:
      - /日本|JP/
rules:
  - DOMAIN-SUFFIX,local,DIRECT
  - DOMAIN-SUFFIX,jp.example,🇯🇵 日本节点
  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve
  - MATCH,$app_name
)";

Strings namesOf(const Json& list, const char* key = "name")
{
    Strings names;
    for (const auto& item : list)
        names.push_back(item[key].get<std::string>());
    return names;
}

Json groupNamed(const Json& document, const std::string& name)
{
    for (const auto& g : document["proxy-groups"]) {
        if (g["name"] == name)
            return g;
    }
    return nullptr;
}

// Entry by entry and key by key, so that a failure names the entry and the key.
void expectSameEntries(const Json& actual, const Json& expected, const char* road)
{
    ASSERT_EQ(actual.size(), expected.size()) << road << ": " << actual.dump();
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string name = expected[i]["name"].get<std::string>();
        SCOPED_TRACE(std::string(road) + ", entry " + Json(name).dump());
        Strings actualKeys;
        for (const auto& [k, v] : actual[i].items())
            actualKeys.push_back(k);
        Strings expectedKeys;
        for (const auto& [k, v] : expected[i].items()) {
            expectedKeys.push_back(k);
            EXPECT_EQ(actual[i].value(k, Json("<missing>")), v) << "key " << k;
        }
        EXPECT_EQ(actualKeys, expectedKeys);
    }
}

ProxyNode node(const char* name, const char* server = "h.example")
{
    return ProxyNode(QStringLiteral("0"), QString::fromUtf8(name), QStringLiteral("ss"), QString::fromUtf8(server), 443,
                     QStringLiteral("pw"), QStringLiteral("aes-256-gcm"));
}

class SubscriptionRoadsTest : public GenerationFixture {
protected:
    SubscriptionRoadsTest()
        : GenerationFixture(kTemplate)
    {
    }
};

// ---- Clash YAML entries ----

constexpr const char* kClashDocument = R"(mixed-port: 7890
allow-lan: true
x-tls: &tls
  tls: true
  skip-cert-verify: false
proxies:
  - {name: "HK \"A\" \\ 01", type: ss, server: hk.example, port: 8388, cipher: aes-256-gcm, password: "p@ss:w,rd", udp: true}
  - {name: 'It''s JP', type: Trojan, server: jp.example, port: "8443", password: tpw, sni: sni.jp.example, skip-cert-verify: false}
  - {name: 'back\nslash', type: ss, server: b.example, port: 1, cipher: aes-128-gcm, password: x}
  - name: "two\nlines"
    type: ss
    server: t.example
    port: 2
    cipher: aes-128-gcm
    password: y
  - {name: "US, West", type: ss, server: us.example, port: 443, cipher: aes-256-gcm, password: pw, plugin: obfs, plugin-opts: {mode: tls, host: bing.com}}
  - name: shadow tls
    type: ss
    server: st.example
    port: 443
    cipher: chacha20-ietf-poly1305
    password: outer
    plugin: shadow-tls
    plugin-opts:
      host: cloud.example
      password: inner
      version: 3
  - name: vmess ws
    type: vmess
    server: v.example
    port: 443
    uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc
    alterId: 0
    cipher: auto
    servername: sni.v.example
    network: ws
    ws-opts:
      path: /ray?ed=2048
      headers:
        Host: cdn.example
    <<: *tls
  - name: socks
    type: socks5
    server: "[2001:db8::1]"
    port: 1080
    username: user
    password: 0123
  - {name: hy2 speeds, type: hysteria2, server: hy.example, port: 443, password: hp, up: 50, down: 100}
  - {name: 2024, type: ss, server: n.example, port: 3, cipher: aes-128-gcm, password: z}
  - {name: "剩余流量：10 GB", type: ss, server: info.example, port: 1, cipher: aes-128-gcm, password: x}
  - {name: no server, type: ss, server: "", port: 1, cipher: aes-128-gcm, password: x}
  - {name: bad port, type: ss, server: p.example, port: 70000, cipher: aes-128-gcm, password: x}
  - {name: unknown kind, type: foo, server: f.example, port: 1}
  - just a text
proxy-groups:
  - {name: Proxy, type: select, proxies: [HK 01]}
rules:
  - MATCH,Proxy
)";

Json expectedClashEntries()
{
    return Json::parse(R"([
        {"name": "HK \"A\" \\ 01", "type": "ss", "server": "hk.example", "port": 8388, "cipher": "aes-256-gcm",
         "password": "p@ss:w,rd", "udp": true},
        {"name": "It's JP", "type": "trojan", "server": "jp.example", "port": 8443, "password": "tpw",
         "sni": "sni.jp.example", "skip-cert-verify": false},
        {"name": "back\\nslash", "type": "ss", "server": "b.example", "port": 1, "cipher": "aes-128-gcm", "password": "x"},
        {"name": "two\nlines", "type": "ss", "server": "t.example", "port": 2, "cipher": "aes-128-gcm", "password": "y"},
        {"name": "US, West", "type": "ss", "server": "us.example", "port": 443, "cipher": "aes-256-gcm", "password": "pw",
         "plugin": "obfs", "plugin-opts": {"mode": "tls", "host": "bing.com"}},
        {"name": "shadow tls", "type": "ss", "server": "st.example", "port": 443, "cipher": "chacha20-ietf-poly1305",
         "password": "outer", "plugin": "shadow-tls", "plugin-opts": {"host": "cloud.example", "password": "inner", "version": 3}},
        {"name": "vmess ws", "type": "vmess", "server": "v.example", "port": 443,
         "uuid": "0b7d6d2c-1111-4a4a-9d9d-123456789abc", "alterId": 0, "cipher": "auto", "servername": "sni.v.example",
         "network": "ws", "ws-opts": {"path": "/ray?ed=2048", "headers": {"Host": "cdn.example"}},
         "tls": true, "skip-cert-verify": false},
        {"name": "socks", "type": "socks5", "server": "2001:db8::1", "port": 1080, "username": "user", "password": "0123"},
        {"name": "hy2 speeds", "type": "hysteria2", "server": "hy.example", "port": 443, "password": "hp", "up": 50, "down": 100},
        {"name": "2024", "type": "ss", "server": "n.example", "port": 3, "cipher": "aes-128-gcm", "password": "z"}
    ])");
}

TEST_F(SubscriptionRoadsTest, ClashEntriesAreKeptWholeOnBothRoads)
{
    const QString document = QString::fromUtf8(kClashDocument);
    LogCapture logs;
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(document);
    ASSERT_EQ(nodes.size(), 10) << logs.joined().toStdString();
    EXPECT_EQ(nodes[1].type(), "trojan");
    EXPECT_EQ(nodes[1].port(), 8443);
    EXPECT_EQ(nodes[1].uuid(), "tpw");
    EXPECT_EQ(nodes[5].uuid(), "outer") << "the password of the entry, not of its plugin options";
    EXPECT_EQ(nodes[7].server(), "2001:db8::1");
    for (const char* skipped : {"跳过无效节点: 剩余流量：10 GB", "跳过无效节点: no server (服务器地址为空)",
                                "跳过无效节点: bad port (端口无效)", "跳过无效节点: unknown kind (不支持的节点类型 foo)"})
        EXPECT_TRUE(logs.contains(QString::fromUtf8(skipped))) << skipped;
    EXPECT_FALSE(logs.contains(QStringLiteral("p@ss"))) << "no password in the log";

    // The connect road: one entry per node.
    const QString connectText = generate(nodes, document);
    const Json connect = schema.add(connectText, QStringLiteral("clash-connect"));
    expectSameEntries(connect["proxies"], expectedClashEntries(), "connect road");

    // The SSPanel road takes the document's own entries: the same ones.
    settings.sspanelMetron = true;
    const Json sspanel = schema.add(generate(nodes, document), QStringLiteral("clash-sspanel"));
    expectSameEntries(sspanel["proxies"], expectedClashEntries(), "SSPanel road");

    // Numbers stay numbers in the text; the document's own settings stay out of the configuration.
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n    port: 8443\n"))) << connectText.toStdString();
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n    up: 50\n")));
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n    alterId: 0\n")));
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n      version: 3\n")));
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n    interval: 300\n")));
    EXPECT_TRUE(connectText.contains(QStringLiteral("\n    password: \"0123\"\n")));
    EXPECT_EQ(connect["allow-lan"], false);
    EXPECT_EQ(groupNamed(connect, "🇭🇰 香港节点")["proxies"], Json::array({"HK \"A\" \\ 01"}));
    EXPECT_EQ(groupNamed(connect, "🇯🇵 日本节点")["proxies"], Json::array({"It's JP"}));
    EXPECT_EQ(connect["rules"][1], "DOMAIN-SUFFIX,jp.example,🇯🇵 日本节点");
}

TEST_F(SubscriptionRoadsTest, ClashDocumentsThatAreNoProxyList)
{
    struct Case {
        const char* what;
        const char* document;
        int nodes;
    };
    const std::vector<Case> cases = {
        {"mixed-port without proxies", "mixed-port: 7890\nmode: rule\n", 0},
        {"proxies is no list", "proxies: none\n", 0},
        {"no YAML at all", "proxies: [\n  {{{", 0},
        {"cut off after one entry", "proxies:\n  - {name: a, type: ss, server: a.example, port: 1, cipher: aes-128-gcm, password: p}\n  - {name: b, type: ss", 1},
        {"alias of an undefined anchor", "proxies:\n  - {name: a, type: ss, server: a.example, port: 1, password: p}\n  - *nowhere\n", 1},
        {"first key on the dash line, keys in any order",
         "proxies:\n- server: s.example\n  port: 1\n  name: n\n  type: SS\n  password: p\n  cipher: aes-128-gcm\n", 1},
        {"entries repeating one anchor",
         "base: &b {type: ss, server: s.example, port: 1, cipher: aes-128-gcm, password: p}\n"
         "proxies:\n  - {<<: *b, name: one}\n  - {<<: *b, name: two, port: 2}\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SubscriptionService::parseSubscription(QString::fromUtf8(c.document)).size(), c.nodes);
    }
    // Aliases that copy a value again and again end the reading at a bound, not in memory exhaustion.
    QString laughs = QStringLiteral("a: &a [x, x, x, x, x, x, x, x, x, x]\n");
    for (char level = 'b'; level <= 'j'; ++level)
        laughs += QStringLiteral("%1: &%1 [*%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2]\n")
                      .arg(QLatin1Char(level))
                      .arg(QLatin1Char(level - 1));
    laughs += QStringLiteral("proxies:\n  - {name: a, type: ss, server: a.example, port: 1, password: p, x: *j}\n");
    LogCapture logs;
    EXPECT_TRUE(SubscriptionService::parseSubscription(laughs).isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("YAML 内容过多")));
}

// ---- Share links ----

QByteArray ssLink(const QByteArray& address, const char* name)
{
    return "ss://" + QByteArray("aes-256-gcm:s3cret-ss").toBase64() + "@" + address + "#" + name;
}

QByteArray vmessLink(const char* json) { return "vmess://" + QByteArray(json).toBase64(); }

TEST_F(SubscriptionRoadsTest, HostileShareLinksCostOnlyTheirOwnNode)
{
    struct Line {
        QByteArray link;
        const char* kept;     // the node's name, nullptr when the link is dropped
        const char* logLine;  // what the log says about it, nullptr for nothing
    };
    const std::vector<Line> lines = {
        {"vless://s3cret-a@:443?security=tls#empty-host", nullptr, "解析 VLESS 链接失败: 服务器地址为空"},
        {"trojan://s3cret-b@%0Aevil.example:443#newline-host", nullptr, "解析 Trojan 链接失败: 服务器地址含有空白或控制字符"},
        {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@[2001:db8::1]:443?security=tls#v6", "v6", nullptr},
        {"vless://s3cret-d@h.example:0#port0", nullptr, "解析 VLESS 链接失败: 端口无效"},
        {"anytls://s3cret-e@h.example:65536#port65536", nullptr, "解析 AnyTLS 链接失败: 端口无效"},
        {"tuic://s3cret-f:pw@h.example#noport", nullptr, "解析 TUIC 链接失败: 端口无效"},
        {ssLink("[::1]:8388", "ss-v6"), "ss-v6", nullptr},
        {ssLink("h.example:-1", "ss-negative"), nullptr, "解析 SS 链接失败: 端口无效"},
        {vmessLink(R"({"add":"a\nb.example","port":443,"id":"s3cret-g","ps":"newline"})"), nullptr,
         "解析 VMess 链接失败: 服务器地址含有空白或控制字符"},
        {vmessLink(R"({"add":"[2001:db8::2]","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30812","ps":""})"), "节点3", nullptr},
        {vmessLink(R"({"add":"v.example","port":"abc","id":"s3cret-i","ps":"abc"})"), nullptr, "解析 VMess 链接失败: 端口无效"},
        {vmessLink(R"({"add":"v.example","port":-1,"id":"s3cret-j","ps":"minus"})"), nullptr, "解析 VMess 链接失败: 端口无效"},
        {vmessLink(R"({"add":"v.example","port":65536,"id":"s3cret-k","ps":"big"})"), nullptr, "解析 VMess 链接失败: 端口无效"},
        {vmessLink(R"({"add":"v.example","port":443,"id":"b831381d-6324-4d53-ad4f-8cda48b30813","ps":"[bracket"})"), "[bracket", nullptr},
        {"hy2://s3cret-m@hy.example:443?sni=hy.example#proxies:%20HK", "proxies: HK", nullptr},
        {"trojan://s3cret-n@t.example:443#bad\xff" "byte", "bad\xef\xbf\xbd" "byte", nullptr},
        {"ssr://c3NyOi8vZXhhbXBsZQ", nullptr, "跳过不支持的链接类型: ssr (第 17 行)"},
        {"socks5://user:s3cret-o@s.example:1080", nullptr, "跳过不支持的链接类型: socks5 (第 18 行)"},
        {"SS://" + QByteArray("aes-256-gcm:s3cret-p").toBase64() + "@h.example:1#caps", nullptr,
         "跳过不支持的链接类型: SS (第 19 行)"},
        {"just a line of text", nullptr, nullptr},
    };
    QByteArray list;
    for (const auto& line : lines)
        list += line.link + "\r\n";
    LogCapture logs;
    const QString document = SubscriptionService::documentFromBody(list.toBase64(), QStringLiteral("text/plain"));
    EXPECT_FALSE(SubscriptionService::isClashYaml(document)) << "a fragment mentioning proxies: is no YAML";
    const Subscription subscription = SubscriptionService::subscriptionFromDocument(document);

    Strings expected;
    for (const auto& line : lines) {
        if (line.kept)
            expected.push_back(line.kept);
        if (line.logLine)
            EXPECT_TRUE(logs.contains(QString::fromUtf8(line.logLine))) << line.logLine;
    }
    Strings names;
    for (const ProxyNode& n : subscription.nodes())
        names.push_back(n.name().toStdString());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(subscription.nodes()[0].server(), "2001:db8::1");
    EXPECT_EQ(subscription.nodes()[1].server(), "::1");
    EXPECT_EQ(subscription.nodes()[2].server(), "2001:db8::2");
    EXPECT_FALSE(logs.contains(QStringLiteral("s3cret"))) << "no link or password in the log";
    EXPECT_FALSE(logs.contains(QStringLiteral("just a line")));

    const Json config = schema.add(generate(subscription.nodes()), QStringLiteral("links"));
    EXPECT_EQ(namesOf(config["proxies"]), expected);
    EXPECT_EQ(config["proxies"][0]["server"], "2001:db8::1");
}

TEST_F(SubscriptionRoadsTest, InvalidUtf8OrAYamlWordInALinkListLosesNothingElse)
{
    const QByteArray good = "trojan://pw@t.example:443#good";
    struct Case {
        const char* what;
        QByteArray list;
        Strings names;
    };
    const std::vector<Case> cases = {
        {"invalid byte in one line", good + "\n" + "trojan://pw@u.example:443#bad\xc3(\n" + good + "2\n",
         {"good", "bad\xef\xbf\xbd(", "good2"}},
        {"invalid byte outside any link", "\xff\xfe\n" + good + "\n", {"good"}},
        {"fragment that reads proxies:", good + "\n" + "trojan://pw@u.example:443#proxies:\n", {"good", "proxies:"}},
        {"fragment that reads mixed-port:", "trojan://pw@u.example:443#mixed-port:\n" + good + "\n", {"mixed-port:", "good"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString document = SubscriptionService::documentFromBody(c.list.toBase64(), QStringLiteral("text/plain"));
        Strings names;
        for (const ProxyNode& n : SubscriptionService::parseSubscription(document))
            names.push_back(n.name().toStdString());
        EXPECT_EQ(names, c.names);
    }
    // Bytes of which no line is text are not taken for a decoded document.
    const QString noise = QStringLiteral("////////");
    EXPECT_EQ(SubscriptionService::documentFromBody(noise.toLatin1(), QStringLiteral("text/plain")), noise);
}

// ---- Names ----

TEST_F(SubscriptionRoadsTest, NamesOfGroupsAndPoliciesAndRepeatsGetASuffix)
{
    const QList<ProxyNode> nodes = {node("Vemra"), node("♻️ 自动选择"), node("DIRECT"), node("GLOBAL"), node("REJECT-DROP"),
                                    node("🇭🇰 香港节点"), node("HK 01"), node("HK 01"), node("$app_name"), node("PASS")};
    const Strings expected = {"Vemra (1)", "♻️ 自动选择 (1)", "DIRECT (1)", "GLOBAL (1)", "REJECT-DROP (1)",
                              "🇭🇰 香港节点 (1)", "HK 01", "HK 01 (1)", "$app_name (1)", "PASS (1)"};
    LogCapture logs;
    const Json config = schema.add(generate(nodes), QStringLiteral("names-nodes"));
    EXPECT_EQ(namesOf(config["proxies"]), expected);
    EXPECT_TRUE(logs.contains(QStringLiteral("节点名称与已有名称相同，改为: DIRECT → DIRECT (1)")));

    // The product group offers its literal members (the Japanese group went: no node matches it),
    // then every node; no group lists itself.
    Strings main = {"♻️ 自动选择", "🇭🇰 香港节点", "DIRECT"};
    main.insert(main.end(), expected.begin(), expected.end());
    EXPECT_EQ(groupNamed(config, "Vemra")["proxies"].get<Strings>(), main);
    EXPECT_EQ(groupNamed(config, "🇭🇰 香港节点")["proxies"].get<Strings>(), (Strings{"🇭🇰 香港节点 (1)", "HK 01", "HK 01 (1)"}));
    EXPECT_EQ(groupNamed(config, "🇯🇵 日本节点"), Json(nullptr));
    EXPECT_EQ(config["rules"].back(), "MATCH,Vemra");
    // The template's rule to the dropped group went with it.
    EXPECT_TRUE(logs.contains(QStringLiteral("移除指向已移除分组的规则: DOMAIN-SUFFIX,jp.example,🇯🇵 日本节点")));

    // The SSPanel road renames the same way.
    settings.sspanelMetron = true;
    QString document = QStringLiteral("proxies:\n");
    for (const char* name : {"Vemra", "DIRECT", "HK 01", "HK 01", "🇭🇰 香港节点"})
        document += QStringLiteral("  - {name: \"%1\", type: ss, server: h.example, port: 1, cipher: aes-128-gcm, password: p}\n")
                        .arg(QString::fromUtf8(name));
    const Json raw = schema.add(generate({}, document), QStringLiteral("names-raw"));
    EXPECT_EQ(namesOf(raw["proxies"]), (Strings{"Vemra (1)", "DIRECT (1)", "HK 01", "HK 01 (1)", "🇭🇰 香港节点 (1)"}));

    // Parsed subscriptions already carry the names that the configuration uses for the policies and
    // the groups every configuration has, so that the node list and the core agree.
    const QList<ProxyNode> parsed = SubscriptionService::parseSubscription(document);
    Strings parsedNames;
    for (const ProxyNode& n : parsed)
        parsedNames.push_back(n.name().toStdString());
    EXPECT_EQ(parsedNames, (Strings{"Vemra (1)", "DIRECT (1)", "HK 01", "HK 01 (1)", "🇭🇰 香港节点"}));
    EXPECT_EQ(parsed[1].clashEntry()["name"], "DIRECT (1)");
}

// ---- Custom rules ----

TEST_F(SubscriptionRoadsTest, CustomRulesThatTheCoreWouldRefuseAreMended)
{
    // As the custom rules service gives them: MATCH keeps its own target, a rule without a target
    // gets the product group before its no-resolve option.
    customRules = CustomRulesService::parseRules(QStringLiteral(
        "DOMAIN,ads.example,reject\nIP-CIDR,10.0.0.0/8,no-resolve\nIP-CIDR,10.1.0.0/16,proxy,no-resolve\n"
        "DOMAIN,gone.example,🇯🇵 日本节点\nDOMAIN,nowhere.example,NoSuchGroup\nMATCH,DIRECT\n"));
    EXPECT_EQ(customRules.last(), QStringLiteral("MATCH,DIRECT"));
    LogCapture logs;
    const Json config = schema.add(generate({node("HK 01"), node("US 01")}), QStringLiteral("custom-rules"));
    const Strings rules = config["rules"].get<Strings>();
    EXPECT_EQ(Strings(rules.begin(), rules.begin() + 5),
              (Strings{"DOMAIN,ads.example,REJECT", "IP-CIDR,10.0.0.0/8,Vemra,no-resolve", "IP-CIDR,10.1.0.0/16,Vemra,no-resolve",
                       "MATCH,DIRECT", "DOMAIN-SUFFIX,local,DIRECT"}));
    // A rule to a group that was dropped (no Japanese node) or that never existed is left out.
    EXPECT_TRUE(logs.contains(QStringLiteral("忽略目标不存在的自定义规则: DOMAIN,gone.example,🇯🇵 日本节点")));
    EXPECT_TRUE(logs.contains(QStringLiteral("忽略目标不存在的自定义规则: DOMAIN,nowhere.example,NoSuchGroup")));
    // The dropped group is no member of the groups before it either.
    for (const auto& group : config["proxy-groups"]) {
        for (const auto& member : group["proxies"])
            EXPECT_NE(member, "🇯🇵 日本节点") << group["name"];
    }
}

}  // namespace
}  // namespace app::test
