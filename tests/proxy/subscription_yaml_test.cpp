// Clash YAML subscription documents: the one-line pass, the block pass, the YAML reader's pass
// for the common "- name:" form, and the deep conversion of reader values.
#include "common/log_capture.h"
#include "proxy/clash_proxy_reader.h"
#include "proxy/subscription_service.h"

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// The decision rests on a key such as proxies or mixed-port standing at the start of a line, not
// on the word occurring somewhere in the text. Empty text is not YAML.
TEST(ClashYaml, FormatTest)
{
    EXPECT_FALSE(SubscriptionService::isClashYaml(QString()));
    // The deciding key need not be on the first line; the line "a" before it does no harm.
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("a\nproxies:\n")));
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("mixed-port: 7890")));
    EXPECT_FALSE(SubscriptionService::isClashYaml(QStringLiteral("ss://abc")));
    // A link list whose names mention the words stays a link list; a document's own top-level key
    // settles it for YAML even when a comment holds a link.
    EXPECT_FALSE(SubscriptionService::isClashYaml(QStringLiteral("trojan://p@h:1#proxies:\nvless://u@h:2#x\n")));
    // Neither the unknown first line nor the CRLF endings turn this into YAML: mixed-port stands
    // behind a # inside a link, not at the start of its line.
    EXPECT_FALSE(SubscriptionService::isClashYaml(QStringLiteral("junk\r\nhy2://p@h:1#mixed-port: 1\r\n")));
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("# from vmess://x\nproxies:\n  - {name: a}\n")));
    // A leading byte order mark must not hide the first key, and a link used as the value of
    // another key does not outvote it.
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("\uFEFFproxies: []\nx: trojan://p@h:1\n")));
}

TEST(ClashYaml, FlowEntriesWithInfoEntriesAndQuotedValues)
{
    // Six entries, of which three survive: the remaining-traffic and expiry entries go because of
    // their names, although their server and port are usable, and "zero" goes because of port 0.
    // The quoted values hold commas, blanks and an escaped quote, so cutting an entry at every
    // comma would break them.
    const QString document = QStringLiteral(
        "mixed-port: 7890\n"
        "proxies:\n"
        "  - { name: '剩余流量：100 GB', type: ss, server: info.example, port: 443, cipher: aes-128-gcm, password: x }\n"
        "  - { name: '香港 01', type: SS, server: hk.example, port: 8388, cipher: aes-256-gcm, password: 'p@ss w,rd', udp: true }\n"
        "  - { name: \"日本 过期\", type: vmess, server: jp.example, port: 443, uuid: \"b831-uuid\", alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /x} }\n"
        "  - { name: zero, type: trojan, server: z.example, port: 0, password: p }\n"
        "  - { name: hy2, type: hysteria2, server: h.example, port: 443, obfs: salamander, obfs-password: obfsSecret, password: realpw }\n"
        "  - { name: 'a,b', type: ss, server: c.example, port: 1, password: \"q\\\"uote\" }\n"
        "proxy-groups:\n"
        "  - { name: g, type: select, proxies: [香港 01] }\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(document);
    ASSERT_EQ(nodes.size(), 3) << log.joined().toStdString();

    // Ids are given to accepted nodes only. This is the second entry of the list, yet it gets "0"
    // because the one before it was skipped.
    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "香港 01");
    EXPECT_EQ(nodes[0].type(), "ss");
    EXPECT_EQ(nodes[0].server(), "hk.example");
    EXPECT_EQ(nodes[0].port(), 8388);
    EXPECT_EQ(nodes[0].cipher(), "aes-256-gcm");
    // uuid() holds the credential whatever the type: the password for ss, trojan and hysteria2,
    // the uuid for vmess.
    EXPECT_EQ(nodes[0].uuid(), "p@ss w,rd");
    EXPECT_EQ(nodes[0].additionalParams(), (Json{{"udp", true}}));
    // Comparing the dumped text checks the key order as well, which the ordered JSON type keeps as
    // written in the document. The type is stored in lower case here too: SS became ss.
    EXPECT_EQ(nodes[0].clashEntry().dump(),
              R"({"name":"香港 01","type":"ss","server":"hk.example","port":8388,"cipher":"aes-256-gcm","password":"p@ss w,rd","udp":true})");

    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].uuid(), "realpw") << "obfs-password is not the password";
    EXPECT_EQ(nodes[2].name(), "a,b") << "a quoted comma belongs to the name";
    EXPECT_EQ(nodes[2].uuid(), "q\"uote");

    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 剩余流量：100 GB")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 日本 过期")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: zero (端口无效)")));
    EXPECT_TRUE(log.contains(QStringLiteral("成功解析节点: 香港 01 (ss)")));
    EXPECT_TRUE(log.contains(QStringLiteral("从 Clash YAML 成功解析 3 个节点")));
    // The log names nodes and types but must not reveal a password.
    EXPECT_FALSE(log.contains(QStringLiteral("p@ss")));
}

TEST(ClashYaml, EntryWithoutUdpHasNoUdpKey)
{
    // A missing udp stays missing instead of turning into false, so a reader of the parameters can
    // tell "not given" from "switched off".
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(
        QStringLiteral("proxies:\n  - {name: n, type: trojan, server: s, port: 1, password: p}\n"));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes[0].additionalParams().empty());
    EXPECT_EQ(nodes[0].cipher(), "");
}

TEST(ClashYaml, BlockEntriesWhoseDashStandsAlone)
{
    // Each dash has a line to itself and the keys follow below. The item under proxy-groups has a
    // name, a server and a port like a node, so it would slip in if the list did not end at the
    // next top-level key.
    const QString document = QStringLiteral(
        "proxies:\n"
        "  -\n"
        "    name: \"SSR 节点\"\n"
        "    type: SSR\n"
        "    server: ssr.example\n"
        "    port: 8443\n"
        "    cipher: chacha20\n"
        "    password: 'pw'\n"
        "    obfs: tls1.2_ticket_auth\n"
        "    protocol: auth_aes128_md5\n"
        "    udp: True\n"
        "  -\n"
        "    name: 官网 example.com\n"
        "    server: w.example\n"
        "    port: 1\n"
        "  -\n"
        "    type: vmess\n"
        "    server: v.example\n"
        "    port: 443\n"
        "    uuid: u-1\n"
        "    alterId: ' 0'\n"
        "    network: ws\n"
        "    ws-opts:\n"
        "      path: /p\n"
        "    tls: true\n"
        "  -\n"
        "    name: noport\n"
        "    server: n.example\n"
        "proxy-groups:\n"
        "  -\n"
        "    name: group\n"
        "    server: g.example\n"
        "    port: 1\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(document);
    ASSERT_EQ(nodes.size(), 2) << log.joined().toStdString();
    // The count is taken before filtering: four items under proxies, two of them dropped later.
    // The group is not among them.
    EXPECT_TRUE(log.contains(QStringLiteral("找到 4 个节点条目")));

    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "SSR 节点");
    EXPECT_EQ(nodes[0].type(), "ssr");
    EXPECT_EQ(nodes[0].uuid(), "pw");
    EXPECT_EQ(nodes[0].cipher(), "chacha20");
    EXPECT_EQ(nodes[0].additionalParams().dump(),
              R"({"obfs":"tls1.2_ticket_auth","protocol":"auth_aes128_md5","udp":true})")
        << "True is a YAML boolean";

    EXPECT_EQ(nodes[1].id(), "1");
    // This entry has no name and gets a generated one. It is the third item of the list but the
    // second accepted node, and the name carries a 2.
    EXPECT_EQ(nodes[1].name(), "节点2");
    EXPECT_EQ(nodes[1].uuid(), "u-1");
    // The order of these keys is the parser's, not the document's, which has alterId, network,
    // tls. The quoted ' 0' arrives as the number 0.
    EXPECT_EQ(nodes[1].additionalParams().dump(), R"({"tls":true,"network":"ws","alterId":0})");
    EXPECT_EQ(nodes[1].clashEntry()["ws-opts"], (Json{{"path", "/p"}})) << "nested maps stay in the entry";
    // The generated name is written back into the entry, so the entry and name() agree.
    EXPECT_EQ(nodes[1].clashEntry()["name"], "节点2");
    EXPECT_EQ(nodes[1].clashEntry()["alterId"], 0) << "the core takes an integer only";

    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 官网 example.com")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: noport (端口无效)")));
    EXPECT_TRUE(log.contains(QStringLiteral("从 Clash YAML 成功解析 2 个节点")));
}

TEST(ClashYaml, CommonBlockFormWithTheFirstKeyOnTheDashLine)
{
    // The alpn items are dashes at the same indentation as their key, which YAML allows, and udp
    // after them still belongs to the first node. The expiry name uses a full-width colon, so YAML
    // reads it as plain text and not as a nested key. The last entry has its type after the port,
    // since key order must not matter.
    const QString document = QStringLiteral(
        "port: 7890\n"
        "proxies:\n"
        "- name: \"🇭🇰 香港\"\n"
        "  type: vmess\n"
        "  server: hk.example\n"
        "  port: 443\n"
        "  uuid: u-1\n"
        "  alterId: 0\n"
        "  cipher: auto\n"
        "  tls: true\n"
        "  network: ws\n"
        "  alpn:\n"
        "  - h2\n"
        "  - http/1.1\n"
        "  udp: true\n"
        "\n"
        "- name: 套餐到期：2030-01-01\n"
        "  type: ss\n"
        "  server: x\n"
        "  port: 1\n"
        "- name: 'trojan'\n"
        "  server: t.example\n"
        "  port: 8443\n"
        "  type: Trojan\n"
        "  password: \"pw\"\n"
        "dns:\n"
        "  enable: true\n"
        "proxy-groups:\n"
        "- name: g\n"
        "  type: select\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(document);
    ASSERT_EQ(nodes.size(), 2) << log.joined().toStdString();
    // Three, not five: the two alpn items are no entries of their own.
    EXPECT_TRUE(log.contains(QStringLiteral("找到 3 个节点条目")));
    EXPECT_EQ(nodes[0].name(), "🇭🇰 香港");
    EXPECT_EQ(nodes[0].type(), "vmess");
    EXPECT_EQ(nodes[0].port(), 443);
    EXPECT_EQ(nodes[0].cipher(), "auto");
    // udp stands after tls and network in the document but comes first here, because the
    // parameters are collected in a fixed order. alpn is not among them and is found in the entry
    // only.
    EXPECT_EQ(nodes[0].additionalParams().dump(), R"({"udp":true,"tls":true,"network":"ws","alterId":0})");
    EXPECT_EQ(nodes[0].clashEntry()["alpn"], Json::array({"h2", "http/1.1"}));
    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].name(), "trojan");
    EXPECT_EQ(nodes[1].type(), "trojan");
    EXPECT_EQ(nodes[1].clashEntry()["type"], "trojan");
    EXPECT_EQ(nodes[1].port(), 8443);
    EXPECT_EQ(nodes[1].uuid(), "pw");
    EXPECT_TRUE(nodes[1].additionalParams().empty()) << "the list ends before the dns section";
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 套餐到期：2030-01-01")));
}

TEST(ClashYaml, MixedPortWithoutProxiesGivesNothing)
{
    // Two ways to get an empty list, told apart by the log alone: a valid document without
    // proxies, and text that the YAML reader rejects.
    LogCapture log;
    EXPECT_TRUE(SubscriptionService::parseClashYaml(QStringLiteral("mixed-port: 7890\nmode: rule\n")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("未找到 proxies 列表")));
    // Not YAML at all: nothing, and no failure.
    log.clear();
    // A syntax error is logged and gives an empty list here, whereas readPlainYaml throws for one.
    EXPECT_TRUE(SubscriptionService::parseClashYaml(QStringLiteral("proxies: [\n  {{{")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("YAML 解析失败: ")));
}

TEST(ClashProxyReaderTest, ScalarsAreTypedAsYamlTypesThem)
{
    struct Case {
        const char* yaml;  // the value of key "v" in one entry
        Json expected;
    };
    // Quotes or !!str make a value text, while !!int makes a number even of quoted text. Digits
    // with a leading zero stay text so the zero is not lost, and 99999999999999999999 stays text
    // because it exceeds 64 bits (at most 18446744073709551615) and would lose digits as a double.
    // "yes" is no boolean, unlike in YAML 1.1.
    const std::vector<Case> cases = {
        {"443", 443},
        {"-7", -7},
        {"+7", 7},
        {"0", 0},
        {"0123", "0123"},
        {"0x1F", 31},
        {"0o17", 15},
        {"99999999999999999999", "99999999999999999999"},
        {"1.5", 1.5},
        {"1e3", 1000.0},
        {"1.2.3", "1.2.3"},
        {"true", true},
        {"False", false},
        {"yes", "yes"},
        {"~", nullptr},
        {"null", nullptr},
        {"", nullptr},
        {"'443'", "443"},
        {"\"true\"", "true"},
        {"!!str 443", "443"},
        {"!!int \"12\"", 12},
        {"'it''s'", "it's"},
        {R"("tab\there \u00e9 \"q\" \\")", "tab\there \xc3\xa9 \"q\" \\"},
        {R"('a\nb')", "a\\nb"},
        {"|\n      line1\n      line2", "line1\nline2\n"},
        {"[a, 1, {b: c}]", Json::parse(R"(["a", 1, {"b": "c"}])")},
        {"2001:db8::1", "2001:db8::1"},
        {"/path?x=1#frag", "/path?x=1#frag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        // The key v is indented by four blanks, so the lines of the block scalar case need more
        // than that; they have six.
        const std::string text = std::string("proxies:\n  - name: n\n    v: ") + c.yaml + "\n";
        const ClashProxyReader::Result read = ClashProxyReader::read(text);
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        // Stops the whole test, not just this case, since the next check indexes the first entry.
        ASSERT_EQ(read.entries.size(), 1u);
        // For the empty value the key must still be there, holding null: the const operator[] of
        // nlohmann json requires an existing key. Numbers compare by value, so 1000.0 would equal
        // an integer 1000 too.
        EXPECT_EQ(read.entries[0]["v"], c.expected) << read.entries[0].dump();
    }
}

TEST(ClashProxyReaderTest, StructureAndBounds)
{
    // Only the top-level "proxies" counts; items that are no maps are counted and skipped.
    ClashProxyReader::Result read = ClashProxyReader::read(
        "rules:\n  - proxies: [x]\nproxies:\n  - a text\n  - {name: a}\n  - [1, 2]\nproxies: [{name: later}]\n");
    EXPECT_TRUE(read.isMap);
    EXPECT_TRUE(read.hasProxiesList);
    // The nested proxies under rules is ignored, and of two top-level lists the first one wins:
    // "later" does not show up.
    EXPECT_EQ(read.entries, Json::parse(R"([{"name": "a"}])"));
    // The plain text and the list [1, 2]; the map between them is still read.
    EXPECT_EQ(read.skippedItems, 2);

    // A document whose root is a list is valid YAML but can hold no top-level key.
    read = ClashProxyReader::read("- a\n- b\n");
    EXPECT_FALSE(read.isMap);
    EXPECT_FALSE(read.hasProxiesList);

    // A list held by an anchor, used through an alias.
    read = ClashProxyReader::read("all: &all [{name: a}, {name: b}]\nproxies: *all\n");
    EXPECT_EQ(read.entries.size(), 2u);

    // Nesting beyond the bound ends the reading; what was complete before stays.
    std::string deep = "proxies:\n  - {name: ok}\n  - {name: deep, v: ";
    // The brackets alone exceed the bound by eight, whatever its value, so the test follows a
    // change of the constant.
    for (int i = 0; i < ClashProxyReader::kMaxDepth + 8; ++i)
        deep += "[";
    read = ClashProxyReader::read(deep);
    // The half-read entry is dropped whole, and the error is reported next to the entries instead
    // of replacing them.
    EXPECT_EQ(read.entries, Json::parse(R"([{"name": "ok"}])"));
    EXPECT_FALSE(read.error.isEmpty());
}

// Whole documents (rule templates) go through the same libyaml reader as subscriptions, typed by the
// core schema and within the same bounds.
TEST(ClashYaml, ReadPlainYamlKeepsOrderAndResolvesScalars)
{
    const Json plain = SubscriptionService::readPlainYaml(QStringLiteral(R"(
zeta: 1
alpha:
  ws-opts: {path: /ws, headers: {Host: cdn.example}}
  list: [a, 2, 2.5, true, null, ~, "123", '0x1F', 0x1F, 0o17, -7, False, .inf, 0123, !!str 5]
  empty:
1: numeric key
true: boolean key
text: plain words
base: &base {interval: 300, url: http://probe.example}
group: {<<: *base, name: G, interval: 600}
)"));
    // Keys that are a number or a boolean become strings, as JSON needs. The merge puts interval
    // and url from base first; the group's own interval then replaces 300 by 600 in place, and
    // name is added at the end. The null after false is .inf, for which JSON text has no form.
    EXPECT_EQ(plain.dump(),
              R"({"zeta":1,"alpha":{"ws-opts":{"path":"/ws","headers":{"Host":"cdn.example"}},)"
              R"("list":["a",2,2.5,true,null,null,"123","0x1F",31,15,-7,false,null,"0123","5"],"empty":null},)"
              R"("1":"numeric key","true":"boolean key","text":"plain words",)"
              R"("base":{"interval":300,"url":"http://probe.example"},)"
              R"("group":{"interval":600,"url":"http://probe.example","name":"G"}})");
    // Index 12 is .inf. The dump shows it as null, so only the stored value proves that it was
    // read as a number.
    EXPECT_TRUE(plain["alpha"]["list"][12].is_number_float());
    EXPECT_TRUE(std::isinf(plain["alpha"]["list"][12].get<double>()));
    EXPECT_EQ(SubscriptionService::readPlainYaml(QStringLiteral("名称: 值")).dump(), R"({"名称":"值"})");
    EXPECT_TRUE(SubscriptionService::readPlainYaml(QString()).is_null());
    // Two lines of links are one plain scalar in YAML, with the line break folded into a blank. No
    // exception is thrown, so a caller that needs a map has to check the type of the result.
    EXPECT_EQ(SubscriptionService::readPlainYaml(QStringLiteral("ss://abc\nvmess://def\n")), "ss://abc vmess://def");
    EXPECT_THROW(SubscriptionService::readPlainYaml(QStringLiteral("a: [")), std::runtime_error);

    // The reader's bounds hold for whole documents too.
    std::string deep = "a: ";
    for (int i = 0; i < ClashProxyReader::kMaxDepth + 8; ++i)
        deep += "[";
    EXPECT_THROW(SubscriptionService::readPlainYaml(QString::fromStdString(deep)), std::runtime_error);
    std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    // Each level lists the one before it ten times: a holds 10 items, b 100, and h would hold
    // 100,000,000 once its aliases are expanded, from only a few hundred characters of text. The
    // nesting stays shallow, so the depth bound alone would not stop it.
    for (char level = 'b'; level <= 'h'; ++level)
        bomb += std::string(1, level) + ": &" + level + " [*" + char(level - 1) + ", *" + char(level - 1) + ", *"
            + char(level - 1) + ", *" + char(level - 1) + ", *" + char(level - 1) + ", *" + char(level - 1) + ", *"
            + char(level - 1) + ", *" + char(level - 1) + ", *" + char(level - 1) + ", *" + char(level - 1) + "]\n";
    EXPECT_THROW(SubscriptionService::readPlainYaml(QString::fromStdString(bomb)), std::runtime_error);
}

}  // namespace
}  // namespace app::test
