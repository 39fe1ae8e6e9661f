// The pre-proxy node entry, its inline YAML lines and the pre-proxy configuration text.

#include "config_in_force.h"

#include "common/log_capture.h"
#include "config/pre_proxy_config.h"
#include "proxy/pre_proxy_config_text.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Malformed JSON makes parse throw, which fails the calling test. Json is the ordered variant, so
// the keys keep the order in which the literal has them.
PreProxyNode nodeFrom(const char* json) { return PreProxyNode::fromJson(Json::parse(json)); }

TEST(PreProxyConfigTextTest, VmessNodeWithTransportLines)
{
    // The input holds no udp key, yet the entry gets "udp: true". The dialer-proxy key and the
    // null "skip" are left out, and uuid moves behind the transport keys.
    const PreProxyNode node = nodeFrom(R"({"name":"p","type":"vmess","server":"s.example","port":443,
        "uuid":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","network":"ws",
        "ws-opts":{"path":"/ws","headers":{"Host":"h.example"}},"alpn":["h2","http/1.1"],"dialer-proxy":"x","skip":null})");
    Json entry = PreProxyConfigText::nodeToProxyMap(node);
    // Assigning to a key that an ordered map already holds changes the value in place, so name
    // remains the first line.
    entry["name"] = "PreProxy";
    // The first line has no indent because the text is meant to follow a "  - " list marker. The
    // other keys get four spaces, the width of that marker, to line up with name, and each nested
    // level adds two more. No line break ends the text, so the caller has to add one.
    EXPECT_EQ(PreProxyConfigText::inlineYamlWriter(entry),
              "name: PreProxy\n"
              "    type: vmess\n"
              "    server: s.example\n"
              "    port: 443\n"
              "    udp: true\n"
              "    network: ws\n"
              "    ws-opts:\n"
              "      path: /ws\n"
              "      headers:\n"
              "        Host: h.example\n"
              "    alpn:\n"
              "      - h2\n"
              "      - http/1.1\n"
              "    uuid: \"0b7d6d2c-1111-4a4a-9d9d-123456789abc\"");
}

TEST(PreProxyConfigTextTest, OptionalKeysAndHostileValues)
{
    // An explicit false for udp is written out, while the absent cipher and password produce no
    // lines at all.
    const PreProxyNode plain = nodeFrom(R"({"name":"p","type":"ss","server":"s","port":1,"udp":false})");
    const std::string text = PreProxyConfigText::inlineYamlWriter(PreProxyConfigText::nodeToProxyMap(plain));
    EXPECT_EQ(text, "name: p\n    type: ss\n    server: s\n    port: 1\n    udp: false");

    // A password of digits, one with a line break and a name starting with an indicator read back
    // unchanged and add no line.
    PreProxyNode hostile = nodeFrom(R"({"name":"n","type":"ss","server":"s","port":1,"cipher":"aes-256-gcm"})");
    hostile.password = QStringLiteral("0123\nmixed-port: 1");
    Json entry = PreProxyConfigText::nodeToProxyMap(hostile);
    // In YAML a plain & opens an anchor, so unless the writer quotes it, the name would not read
    // back as the string "&x".
    entry["name"] = "&x";
    const std::string lines = PreProxyConfigText::inlineYamlWriter(entry);
    // Puts the lines behind a list marker, as in a full configuration, so a wrong indent or a
    // missing escape shows up when a real parser reads them.
    const YAML::Node read = YAML::Load("proxies:\n  - " + lines + "\n");
    EXPECT_EQ(read["proxies"][0]["password"].as<std::string>(), "0123\nmixed-port: 1");
    EXPECT_EQ(read["proxies"][0]["name"].as<std::string>(), "&x");
    // Counts the top-level keys, here just "proxies". Were the password's line break written raw,
    // "mixed-port: 1" would start at column zero and become a second key.
    EXPECT_EQ(read.size(), 1u);
}

TEST(PreProxyConfigTextTest, BuildConfig)
{
    // With neither a configured nor a current node there is nothing to route through, so no text
    // is returned.
    EXPECT_FALSE(PreProxyConfigText::buildConfig({}, std::nullopt, 6789).has_value());
    const QList<PreProxyNode> nodes = {
        nodeFrom(R"({"name":"first","type":"ss","server":"a.example","port":8388,"cipher":"aes-256-gcm","password":"pw"})"),
        nodeFrom(R"({"name":"second","type":"trojan","server":"b.example","port":443,"password":"tp"})")};
    // Without a current node the first of the list is taken. The last argument is the main port,
    // and the pre-proxy listens one above it: 6789 gives mixed-port 6790.
    const auto text = PreProxyConfigText::buildConfig(nodes, std::nullopt, 6789);
    ASSERT_TRUE(text.has_value());
    // The node's own name "first" is replaced by PreProxy, because the GLOBAL group refers to its
    // member by that fixed name. The whole text is compared, so any change of key order, indent or
    // blank lines in the template has to be made here as well.
    EXPECT_EQ(text->toStdString(),
              "# 前置代理配置 - 桌面 HTTP 代理模式\n"
              "\n"
              "mixed-port: 6790\n"
              "allow-lan: false\n"
              "mode: global\n"
              "log-level: info\n"
              "\n"
              "dns:\n"
              "  enable: true\n"
              "  listen: 127.0.0.1:1053\n"
              "  enhanced-mode: fake-ip\n"
              "  fake-ip-range: 198.18.0.1/16\n"
              "  nameserver:\n"
              "    - 8.8.8.8\n"
              "    - 1.1.1.1\n"
              "\n"
              "proxies:\n"
              "  - name: PreProxy\n"
              "    type: ss\n"
              "    server: a.example\n"
              "    port: 8388\n"
              "    udp: true\n"
              "    cipher: aes-256-gcm\n"
              "    password: pw\n"
              "\n"
              "proxy-groups:\n"
              "  - name: GLOBAL\n"
              "    type: select\n"
              "    proxies:\n"
              "      - PreProxy\n"
              "      - DIRECT\n"
              "\n"
              "rules:\n"
              "  - MATCH,GLOBAL\n");
    // The current node wins over the first one.
    const auto current = PreProxyConfigText::buildConfig(nodes, nodes[1], 7000);
    // The layout is already covered above, so this text is parsed and only the values that depend
    // on the arguments are compared: port 7000 + 1 and the server of the second node.
    const Json read = SubscriptionService::readPlainYaml(*current);
    EXPECT_EQ(read["mixed-port"], 7001);
    EXPECT_EQ(read["proxies"][0]["server"], "b.example");
    EXPECT_EQ(read["proxies"][0]["name"], "PreProxy");
}

// The silent core start's minimal configuration: the first configured node only, named PreProxy,
// on the pre-proxy port, with the product's group beside GLOBAL.
TEST(PreProxyConfigTextTest, MinimalConfigOfTheSilentCoreStart)
{
    LogCapture log;
    AppConfig config = AppConfig::builtinDefault();
    config.preProxy.enabled = true;
    config.preProxy.nodes = {
        nodeFrom(R"({"name":"first","type":"ss","server":"a.example","port":8388,"cipher":"aes-256-gcm","password":"pw"})"),
        nodeFrom(R"({"name":"second","type":"trojan","server":"b.example","port":443,"password":"tp"})")};
    putConfigInForce(config);
    // buildMinimalConfig takes no arguments. It works from the configuration in force and this
    // static port, so both are set before the call.
    ProxyService::mixedPort = 6789;
    const auto text = ProxyService::instance().buildMinimalConfig();
    ASSERT_TRUE(text.has_value());
    // Differs from the buildConfig text in its heading, in having no fake-ip-range line and in a
    // second select group with the same two members. The port again is 6789 + 1, and the second
    // configured node appears nowhere.
    EXPECT_EQ(text->toStdString(),
              "# 最小配置 - 仅包含前置代理节点\n"
              "# 用于在无用户订阅时启动内核\n"
              "\n"
              "mixed-port: 6790\n"
              "allow-lan: false\n"
              "mode: global\n"
              "log-level: info\n"
              "\n"
              "dns:\n"
              "  enable: true\n"
              "  listen: 127.0.0.1:1053\n"
              "  enhanced-mode: fake-ip\n"
              "  nameserver:\n"
              "    - 8.8.8.8\n"
              "    - 1.1.1.1\n"
              "\n"
              "proxies:\n"
              "  - name: PreProxy\n"
              "    type: ss\n"
              "    server: a.example\n"
              "    port: 8388\n"
              "    udp: true\n"
              "    cipher: aes-256-gcm\n"
              "    password: pw\n"
              "\n"
              "proxy-groups:\n"
              "  - name: GLOBAL\n"
              "    type: select\n"
              "    proxies:\n"
              "      - PreProxy\n"
              "      - DIRECT\n"
              "\n"
              "  - name: Vemra\n"
              "    type: select\n"
              "    proxies:\n"
              "      - PreProxy\n"
              "      - DIRECT\n"
              "\n"
              "rules:\n"
              "  - MATCH,GLOBAL\n");
    // The logged address is made of the node's type, server and port; the password is not part of
    // the line.
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] 📝 生成最小配置，前置代理节点: ss://a.example:8388")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] 📝 前置代理专用端口: 6790")));

    // Both nodes stay in the list, so the switch alone accounts for the empty result.
    config.preProxy.enabled = false;
    putConfigInForce(config);
    EXPECT_FALSE(ProxyService::instance().buildMinimalConfig().has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] ⚠️ 前置代理未启用或无节点")));
}

}  // namespace
}  // namespace app::test
