// Clash YAML subscription documents: the one-line pass, the block pass, the YAML reader's pass
// for the common "- name:" form, and the deep conversion of reader values.
#include "common/log_capture.h"
#include "proxy/subscription_service.h"

#include <gtest/gtest.h>

#include <yaml-cpp/yaml.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(ClashYaml, FormatTest)
{
    EXPECT_FALSE(SubscriptionService::isClashYaml(QString()));
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("a\nproxies:\n")));
    EXPECT_TRUE(SubscriptionService::isClashYaml(QStringLiteral("mixed-port: 7890")));
    EXPECT_FALSE(SubscriptionService::isClashYaml(QStringLiteral("ss://abc")));
}

TEST(ClashYaml, InlineEntriesWithInfoEntriesAndMendedValues)
{
    const QString document = QStringLiteral(
        "mixed-port: 7890\n"
        "proxies:\n"
        "  - { name: '剩余流量：100 GB', type: ss, server: info.example, port: 443, cipher: aes-128-gcm, password: x }\n"
        "  - { name: '香港 01', type: SS, server: hk.example, port: 8388, cipher: aes-256-gcm, password: 'p@ss w,rd', udp: true }\n"
        "  - { name: \"日本 过期\", type: vmess, server: jp.example, port: 443, uuid: \"b831-uuid\", alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /x} }\n"
        "  - { name: zero, type: trojan, server: z.example, port: 0, password: p }\n"
        "  - { name: hy2, type: hysteria2, server: h.example, port: 443, obfs: salamander, obfs-password: obfsSecret, password: realpw }\n"
        "  - { name: 'a,b', type: ss, server: c.example, port: 1, password: p }\n"
        "proxy-groups:\n"
        "  - { name: g, type: select, proxies: [香港 01] }\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(document);
    ASSERT_EQ(nodes.size(), 3) << log.joined().toStdString();

    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "香港 01");
    EXPECT_EQ(nodes[0].type(), "ss");
    EXPECT_EQ(nodes[0].server(), "hk.example");
    EXPECT_EQ(nodes[0].port(), 8388);
    EXPECT_EQ(nodes[0].cipher(), "aes-256-gcm");
    EXPECT_EQ(nodes[0].uuid(), "p@ss w,rd") << "one pair of quotes is removed, the quoted value kept whole";
    EXPECT_EQ(nodes[0].additionalParams(), (Json{{"udp", true}}));

    // "过期" is dropped by the block pass only.
    EXPECT_EQ(nodes[1].name(), "日本 过期");
    EXPECT_EQ(nodes[1].uuid(), "b831-uuid");
    EXPECT_EQ(nodes[1].additionalParams().dump(), R"({"alterId":0,"network":"ws","tls":true})");

    EXPECT_EQ(nodes[2].id(), "2");
    EXPECT_EQ(nodes[2].uuid(), "realpw") << "obfs-password is not the password";

    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 剩余流量：100 GB")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: zero")));
    EXPECT_FALSE(log.contains(QStringLiteral("a,b")));
    EXPECT_TRUE(log.contains(QStringLiteral("成功解析节点: 香港 01 (ss)")));
    EXPECT_TRUE(log.contains(QStringLiteral("从 Clash YAML 成功解析 3 个节点")));
    EXPECT_FALSE(log.contains(QStringLiteral("p@ss")));
}

TEST(ClashYaml, InlineEntryWithoutUdpHasNoUdpKey)
{
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(
        QStringLiteral("proxies:\n  - {name: n, type: trojan, server: s, port: 1, password: p}\n"));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(nodes[0].additionalParams().empty());
    EXPECT_EQ(nodes[0].cipher(), "");
}

TEST(ClashYaml, BlockPassReadsStandaloneDashItems)
{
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
        "    alterId: x\n"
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
    EXPECT_TRUE(log.contains(QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析...")));
    EXPECT_TRUE(log.contains(QStringLiteral("找到 4 个节点块")));

    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "SSR 节点");
    EXPECT_EQ(nodes[0].type(), "ssr");
    EXPECT_EQ(nodes[0].uuid(), "pw");
    EXPECT_EQ(nodes[0].cipher(), "chacha20");
    EXPECT_EQ(nodes[0].additionalParams().dump(),
              R"({"obfs":"tls1.2_ticket_auth","protocol":"auth_aes128_md5","udp":false})");

    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].name(), "节点2");
    EXPECT_EQ(nodes[1].uuid(), "u-1");
    EXPECT_EQ(nodes[1].additionalParams().dump(), R"({"tls":true,"network":"ws","alterId":0})");

    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 官网 example.com")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: noport")));
    EXPECT_TRUE(log.contains(QStringLiteral("从多行 YAML 成功解析 2 个节点")));
}

TEST(ClashYaml, KeysInAnotherOrderFallToTheBlockPass)
{
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(
        QStringLiteral("proxies:\n  - {name: a, server: s, port: 1, type: ss}\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("单行格式未匹配，尝试多行 YAML 格式解析...")));
    // The YAML reader still finds the entry.
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0].server(), "s");
}

TEST(ClashYaml, CommonBlockFormWithTheFirstKeyOnTheDashLine)
{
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
    EXPECT_TRUE(log.contains(QStringLiteral("找到 3 个列表项节点")));
    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "🇭🇰 香港");
    EXPECT_EQ(nodes[0].type(), "vmess");
    EXPECT_EQ(nodes[0].port(), 443);
    EXPECT_EQ(nodes[0].cipher(), "auto");
    EXPECT_EQ(nodes[0].additionalParams().dump(), R"({"udp":true,"tls":true,"network":"ws","alterId":0})")
        << "the nested list stays inside its item";
    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].name(), "trojan");
    EXPECT_EQ(nodes[1].type(), "trojan");
    EXPECT_EQ(nodes[1].port(), 8443);
    EXPECT_EQ(nodes[1].uuid(), "pw");
    EXPECT_TRUE(nodes[1].additionalParams().empty()) << "the list ends before the dns section";
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 套餐到期：2030-01-01")));
}

TEST(ClashYaml, FlowItemsInAnotherKeyOrderAreReadByTheYamlReader)
{
    const QString document = QStringLiteral(
        "proxies:\n"
        "  - {name: '🇯🇵 日本', server: jp.example, port: '8080', type: Trojan, password: pw, udp: true}\n"
        "  - {name: 官网 example.com, server: w.example, port: 1, type: ss}\n"
        "  - name: block\n"
        "    type: ss\n"
        "    server: b.example\n"
        "    port: 2\n"
        "    tls: false\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseClashYaml(document);
    ASSERT_EQ(nodes.size(), 2) << log.joined().toStdString();
    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "🇯🇵 日本");
    EXPECT_EQ(nodes[0].type(), "trojan");
    EXPECT_EQ(nodes[0].port(), 8080);
    EXPECT_EQ(nodes[0].uuid(), "pw");
    EXPECT_EQ(nodes[0].additionalParams().dump(), R"({"udp":true})");
    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].server(), "b.example");
    EXPECT_EQ(nodes[1].additionalParams().dump(), R"({"tls":false})");
    EXPECT_TRUE(log.contains(QStringLiteral("跳过无效节点: 官网 example.com")));
    EXPECT_TRUE(log.contains(QStringLiteral("从 YAML 解析器成功解析 2 个节点")));
}

TEST(ClashYaml, MixedPortWithoutProxiesGivesNothing)
{
    LogCapture log;
    EXPECT_TRUE(SubscriptionService::parseClashYaml(QStringLiteral("mixed-port: 7890\nmode: rule\n")).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("未找到 proxies: 标记")));
    // Not YAML at all: nothing, and no failure.
    EXPECT_TRUE(SubscriptionService::parseClashYaml(QStringLiteral("proxies: [\n  {{{")).isEmpty());
}

TEST(ClashYaml, ToPlainYamlKeepsOrderAndResolvesScalars)
{
    const YAML::Node node = YAML::Load(R"(
zeta: 1
alpha:
  ws-opts: {path: /ws, headers: {Host: cdn.example}}
  list: [a, 2, 2.5, true, null, ~, "123", '0x1F', 0x1F, 0o17, -7, False, .inf]
  empty:
1: numeric key
true: boolean key
text: plain words
)");
    const Json plain = SubscriptionService::toPlainYaml(node);
    EXPECT_EQ(plain.dump(),
              R"({"zeta":1,"alpha":{"ws-opts":{"path":"/ws","headers":{"Host":"cdn.example"}},)"
              R"("list":["a",2,2.5,true,null,null,"123","0x1F",31,15,-7,false,null],"empty":null},)"
              R"("1":"numeric key","true":"boolean key","text":"plain words"})");
    EXPECT_TRUE(plain["alpha"]["list"][12].is_number_float());
    EXPECT_TRUE(std::isinf(plain["alpha"]["list"][12].get<double>()));
    EXPECT_EQ(SubscriptionService::readPlainYaml(QStringLiteral("名称: 值")).dump(), R"({"名称":"值"})");
    EXPECT_THROW(SubscriptionService::readPlainYaml(QStringLiteral("a: [")), YAML::Exception);
}

}  // namespace
}  // namespace app::test
