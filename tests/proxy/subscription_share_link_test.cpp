// Share links of every scheme in the forms that subscription servers send.
#include "common/log_capture.h"
#include "proxy/subscription_service.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cctype>
#include <string>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString b64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

struct LinkCase
{
    const char* label;
    QString link;
    int n;
    // Expected node; params holds the whole additionalParams in order.
    QString name;
    QString type;
    QString server;
    int port;
    QString uuid;
    QString cipher;
    Json params;
};

class ShareLinkTable : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(ShareLinkTable, GivesTheNode)
{
    const LinkCase& c = GetParam();
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(c.link);
    std::optional<ProxyNode> node;
    // The scheme's own parser, with the counter of the case.
    const QString& link = c.link;
    if (link.startsWith(u"ss://"))
        node = SubscriptionService::parseSsLink(link, c.n);
    else if (link.startsWith(u"vmess://"))
        node = SubscriptionService::parseVmessLink(link, c.n);
    else if (link.startsWith(u"vless://"))
        node = SubscriptionService::parseVlessLink(link, c.n);
    else if (link.startsWith(u"trojan://"))
        node = SubscriptionService::parseTrojanLink(link, c.n);
    else if (link.startsWith(u"hysteria2://") || link.startsWith(u"hy2://"))
        node = SubscriptionService::parseHysteria2Link(link, c.n);
    else if (link.startsWith(u"hysteria://"))
        node = SubscriptionService::parseHysteriaLink(link, c.n);
    else if (link.startsWith(u"tuic://"))
        node = SubscriptionService::parseTuicLink(link, c.n);
    else if (link.startsWith(u"anytls://"))
        node = SubscriptionService::parseAnytlsLink(link, c.n);
    ASSERT_TRUE(node.has_value()) << c.label << "\n" << log.joined().toStdString();
    ASSERT_EQ(nodes.size(), 1) << c.label;
    EXPECT_EQ(node->id(), QString::number(c.n));
    EXPECT_EQ(node->name(), c.name);
    EXPECT_EQ(node->type(), c.type);
    EXPECT_EQ(node->server(), c.server);
    EXPECT_EQ(node->port(), c.port);
    EXPECT_EQ(node->uuid(), c.uuid);
    EXPECT_EQ(node->cipher(), c.cipher);
    EXPECT_EQ(node->additionalParams(), c.params) << node->additionalParams().dump();
    EXPECT_EQ(keysOf(node->additionalParams()), keysOf(c.params)) << "key order";
    // The list parser gives the same node with id 0.
    EXPECT_EQ(nodes[0].server(), c.server);
    EXPECT_EQ(nodes[0].uuid(), c.uuid);
}

Json obj(std::initializer_list<std::pair<const char*, Json>> entries)
{
    Json json = Json::object();
    for (const auto& [key, value] : entries)
        json[key] = value;
    return json;
}

const LinkCase kLinks[] = {
    // ---- ss ----
    {"ss whole Base64, colon in password, escaped blank in name",
     "ss://" + b64("aes-256-gcm:pa:ss@1.2.3.4:8388") + "#My%20Node", 0, "My Node", "ss", "1.2.3.4", 8388, "pa:ss",
     "aes-256-gcm", Json::object()},
    {"ss whole Base64 without padding",
     "ss://" + b64url("chacha20-ietf-poly1305:pw@host.example:443"), 2, "节点3", "ss", "host.example", 443, "pw",
     "chacha20-ietf-poly1305", Json::object()},
    {"ss user information in URL-safe Base64, Chinese name",
     "ss://" + b64url("chacha20-ietf-poly1305:s3cret") + "@example.com:443#%E9%A6%99%E6%B8%AF%2001", 0, "香港 01",
     "ss", "example.com", 443, "s3cret", "chacha20-ietf-poly1305", Json::object()},
    {"ss plain user information is percent-decoded",
     "ss://2022-blake3-aes-128-gcm:abc%2Bdef%3D@h.example:1234#a", 0, "a", "ss", "h.example", 1234, "abc+def=",
     "2022-blake3-aes-128-gcm", Json::object()},
    {"ss bracketed IPv6 loses its brackets",
     "ss://" + b64("aes-128-gcm:pw") + "@[2001:db8::1]:8388#v6", 0, "v6", "ss", "2001:db8::1", 8388, "pw",
     "aes-128-gcm", Json::object()},
    // SIP002 plugin queries: with and without the "/" before "?", plain and Base64 user information.
    {"ss plain user info, obfs-local http plugin after /?",
     "ss://aes-128-gcm:pw@h.example:8389/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dcdn.example#o", 0, "o",
     "ss", "h.example", 8389, "pw", "aes-128-gcm",
     obj({{"plugin", "obfs"}, {"obfs-mode", "http"}, {"obfs-host", "cdn.example"}})},
    {"ss Base64 user info, simple-obfs tls plugin after ? without /",
     "ss://" + b64url("chacha20-ietf-poly1305:pw") + "@h.example:8389?plugin=simple-obfs%3Bobfs%3Dtls%3Bobfs-host%3Dt.example#t",
     0, "t", "ss", "h.example", 8389, "pw", "chacha20-ietf-poly1305",
     obj({{"plugin", "obfs"}, {"obfs-mode", "tls"}, {"obfs-host", "t.example"}})},
    {"ss Base64 user info, obfs plugin without a host, other parameters ignored",
     "ss://" + b64("aes-256-gcm:pw") + "@[2001:db8::1]:8389/?group=Zm9v&plugin=obfs-local%3Bobfs%3Dhttp", 0,
     "节点1", "ss", "2001:db8::1", 8389, "pw", "aes-256-gcm", obj({{"plugin", "obfs"}, {"obfs-mode", "http"}})},
    {"ss whole Base64 with a plugin query after it",
     "ss://" + b64("aes-128-gcm:pw@w.example:8389") + "/?plugin=obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Dx.example#w",
     0, "w", "ss", "w.example", 8389, "pw", "aes-128-gcm",
     obj({{"plugin", "obfs"}, {"obfs-mode", "tls"}, {"obfs-host", "x.example"}})},
    {"ss with a path and no query, and with an empty plugin", "ss://aes-128-gcm:pw@h.example:8389/?plugin=#e", 0,
     "e", "ss", "h.example", 8389, "pw", "aes-128-gcm", Json::object()},

    // ---- vmess ----
    {"vmess with WebSocket and TLS keeps transport settings",
     "vmess://" + b64(R"({"v":"2","ps":"香港 01","add":"hk.example.com","port":"443","id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray?ed=2048","tls":"tls","sni":"sni.example.com"})"),
     0, "香港 01", "vmess", "hk.example.com", 443, "b831381d-6324-4d53-ad4f-8cda48b30811", "auto",
     obj({{"alterId", 0}, {"network", "ws"}, {"tls", true}, {"sni", "sni.example.com"},
          {"ws-path", "/ray?ed=2048"}, {"ws-host", "cdn.example.com"}})},
    {"vmess numeric port and aid, no scy, no net, URL-safe Base64",
     "vmess://" + b64url(R"({"ps":"n","add":"1.1.1.1","port":443,"id":"u","aid":2})"), 0, "n", "vmess", "1.1.1.1",
     443, "u", "auto", obj({{"alterId", 2}, {"network", "tcp"}})},
    {"vmess gRPC takes its service name from path",
     "vmess://" + b64(R"({"ps":"g","add":"g.example","port":"8443","id":"u","net":"grpc","path":"svc","tls":"tls"})"),
     0, "g", "vmess", "g.example", 8443, "u", "auto",
     obj({{"alterId", 0}, {"network", "grpc"}, {"tls", true}, {"grpc-serviceName", "svc"}})},
    {"vmess TCP with an HTTP header",
     "vmess://" + b64(R"({"add":"t.example","port":"80","id":"u","scy":"aes-128-gcm","net":"tcp","type":"http","host":"h.example","path":"/p","tls":""})"),
     1, "节点2", "vmess", "t.example", 80, "u", "aes-128-gcm",
     obj({{"alterId", 0}, {"network", "tcp"}, {"tcp-header-type", "http"}, {"tcp-header-path", "/p"},
          {"tcp-header-host", "h.example"}})},
    {"vmess HTTP transport, tls written as a boolean",
     "vmess://" + b64(R"({"ps":"h","add":"h.example","port":"80","id":"u","net":"http","host":"a.example","path":"/h","tls":true})"),
     0, "h", "vmess", "h.example", 80, "u", "auto",
     obj({{"alterId", 0}, {"network", "http"}, {"tls", true}, {"http-path", "/h"}, {"http-host", "a.example"}})},
    {"vmess that only the full parser reads: an escape, a fraction, a repeated key",
     "vmess://" + b64(R"({"v":2.5,"ps":"a\u4e2d","add":"f.example","port":443,"id":"u","aid":"1","net":"ws","path":"/w","host":"h1","host":"h2"})"),
     0, "a中", "vmess", "f.example", 443, "u", "auto",
     obj({{"alterId", 1}, {"network", "ws"}, {"ws-path", "/w"}, {"ws-host", "h2"}})},
    {"vmess flat object with a repeated key takes its last value",
     "vmess://" + b64(R"({"ps":"r","add":"a","port":"1","port":"2","id":"u","aid":" 3 ","net":null,"tls":false})"),
     0, "r", "vmess", "a", 2, "u", "auto", obj({{"alterId", 3}, {"network", "tcp"}})},
    {"vmess empty name gets the default name",
     "vmess://" + b64(R"({"ps":"","add":"a","port":1,"id":"u"})"), 3, "节点4", "vmess", "a", 1, "u", "auto",
     obj({{"alterId", 0}, {"network", "tcp"}})},

    // ---- vless ----
    {"vless reality with every parameter",
     "vless://b831381d-6324-4d53-ad4f-8cda48b30811@Example.COM:443?encryption=none&security=reality&sni=www.microsoft.com&fp=firefox&flow=xtls-rprx-vision&type=tcp&pbk=PUBKEY&sid=ab12#%F0%9F%87%AD%F0%9F%87%B0%20HK",
     0, "🇭🇰 HK", "vless", "example.com", 443, "b831381d-6324-4d53-ad4f-8cda48b30811", "",
     obj({{"security", "reality"}, {"sni", "www.microsoft.com"}, {"fp", "firefox"}, {"flow", "xtls-rprx-vision"},
          {"network", "tcp"}, {"pbk", "PUBKEY"}, {"sid", "ab12"}, {"skip-cert-verify", false}})},
    {"vless without fragment is named by its position",
     "vless://id@host.example:8443", 4, "节点5", "vless", "host.example", 8443, "id", "",
     obj({{"security", ""}, {"sni", ""}, {"fp", "chrome"}, {"flow", ""}, {"network", "tcp"},
          {"skip-cert-verify", false}})},
    {"vless WebSocket with form-encoded path and allowInsecure",
     "vless://id@1.2.3.4:443?security=tls&type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example&allowInsecure=1#w+s",
     0, "w+s", "vless", "1.2.3.4", 443, "id", "",
     obj({{"security", "tls"}, {"sni", ""}, {"fp", "chrome"}, {"flow", ""}, {"network", "ws"},
          {"path", "/ws?ed=2048"}, {"host", "cdn.example"}, {"skip-cert-verify", true}})},
    {"vless IPv6 host without brackets, insecure=1",
     "vless://id@[2001:DB8::2]:443?type=grpc&serviceName=my%20svc&insecure=1#v6", 0, "v6", "vless", "2001:db8::2",
     443, "id", "",
     obj({{"security", ""}, {"sni", ""}, {"fp", "chrome"}, {"flow", ""}, {"network", "grpc"},
          {"serviceName", "my svc"}, {"skip-cert-verify", true}})},
    {"vless percent-encoded user information is decoded",
     "vless://b831381d%2D6324@h:1#n", 0, "n", "vless", "h", 1, "b831381d-6324", "",
     obj({{"security", ""}, {"sni", ""}, {"fp", "chrome"}, {"flow", ""}, {"network", "tcp"},
          {"skip-cert-verify", false}})},

    // ---- trojan ----
    {"trojan with peer, WebSocket, password with @ and a plus in the name",
     "trojan://p%40ss%3Aw0rd@Trojan.Example.com:443?peer=peer.example&type=ws&path=%2Ftj&host=h.example#Name+Plus",
     0, "Name+Plus", "trojan", "trojan.example.com", 443, "p@ss:w0rd", "",
     obj({{"sni", "peer.example"}, {"skip-cert-verify", false}, {"network", "ws"}, {"path", "/tj"},
          {"host", "h.example"}})},
    {"trojan insecure=1 without allowInsecure stays verified",
     "trojan://pw@h:443?sni=s.example&insecure=1", 0, "节点1", "trojan", "h", 443, "pw", "",
     obj({{"sni", "s.example"}, {"skip-cert-verify", false}, {"network", "tcp"}})},
    {"trojan allowInsecure=1 and gRPC",
     "trojan://pw@h:443?allowInsecure=1&type=grpc&serviceName=g#t", 0, "t", "trojan", "h", 443, "pw", "",
     obj({{"sni", ""}, {"skip-cert-verify", true}, {"network", "grpc"}, {"serviceName", "g"}})},

    // ---- hysteria2 ----
    {"hy2 is rewritten to hysteria2",
     "hy2://pass%23word@h2.example:443?sni=s.example&insecure=1&obfs=salamander&obfs-password=ob&mport=20000-30000#%E6%97%A5%E6%9C%AC",
     0, "日本", "hysteria2", "h2.example", 443, "pass#word", "",
     obj({{"sni", "s.example"}, {"skip-cert-verify", true}, {"obfs", "salamander"}, {"obfs-password", "ob"},
          {"mport", "20000-30000"}})},
    {"hysteria2 minimal", "hysteria2://pw@h:8443/", 0, "节点1", "hysteria2", "h", 8443, "pw", "",
     obj({{"sni", ""}, {"skip-cert-verify", false}})},

    // ---- hysteria ----
    {"hysteria with every parameter",
     "hysteria://hy.example:36712?protocol=wechat-video&auth=secret&peer=p.example&sni=s.example&insecure=1&upmbps=30&downmbps=200&obfs=xplus&obfsParam=key#hy",
     0, "hy", "hysteria", "hy.example", 36712, "secret", "",
     obj({{"protocol", "wechat-video"}, {"sni", "p.example"}, {"skip-cert-verify", true}, {"up", "30"},
          {"down", "200"}, {"obfs", "xplus"}, {"obfs-password", "key"}})},
    {"hysteria defaults are texts", "hysteria://h:1?sni=s", 0, "节点1", "hysteria", "h", 1, "", "",
     obj({{"protocol", "udp"}, {"sni", "s"}, {"skip-cert-verify", false}, {"up", "50"}, {"down", "100"}})},

    // ---- tuic ----
    {"tuic with uuid and password",
     "tuic://uuid-1:p%40ss@tuic.example:443?sni=s&congestion_control=cubic&udp_relay_mode=quic&alpn=h3&allow_insecure=1&disable_sni=1#t",
     0, "t", "tuic", "tuic.example", 443, "uuid-1", "",
     obj({{"password", "p@ss"}, {"sni", "s"}, {"skip-cert-verify", true}, {"udp_relay_mode", "quic"},
          {"congestion_control", "cubic"}, {"disable_sni", true}})},
    {"tuic without a colon uses the uuid as password", "tuic://only@h:443?insecure=1", 0, "节点1", "tuic", "h", 443,
     "only", "",
     obj({{"password", "only"}, {"sni", ""}, {"skip-cert-verify", true}, {"udp_relay_mode", "native"},
          {"congestion_control", "bbr"}, {"disable_sni", false}})},

    // ---- anytls ----
    {"anytls", "anytls://pw@a.example:443?sni=s.example&insecure=1#%E5%8F%B0%E6%B9%BE", 0, "台湾", "anytls",
     "a.example", 443, "pw", "", obj({{"sni", "s.example"}, {"skip-cert-verify", true}})},
    {"anytls flag value other than 1 is false", "anytls://pw@a:443?insecure=true", 0, "节点1", "anytls", "a", 443,
     "pw", "", obj({{"sni", ""}, {"skip-cert-verify", false}})},
};

std::string caseName(const ::testing::TestParamInfo<LinkCase>& info)
{
    std::string name;
    for (const char* c = info.param.label; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ShareLinkTable, ::testing::ValuesIn(kLinks), caseName);

struct BrokenCase
{
    const char* label;
    QString link;
    QString logText;  // empty: skipped without a log; else the reason with the line number
};

TEST(ShareLinks, BrokenLinksAreSkippedWithTheirReasonAndNeverLogged)
{
    const BrokenCase cases[] = {
        {"ss Base64 with invalid characters", "ss://no*base64!secretA", "解析 SS 链接失败: "},
        {"ss decoded text without @", "ss://" + b64("aes-128-gcm:secretA"), "解析 SS 链接失败: 内容缺少 \"@\" (第 1 行)"},
        {"ss credentials without colon", "ss://" + b64("secretA@h:1"), "解析 SS 链接失败: 凭据缺少 \":\" (第 1 行)"},
        {"ss plain credentials without colon", "ss://secretA@h:1", "解析 SS 链接失败: 凭据缺少 \":\" (第 1 行)"},
        {"ss address without colon", "ss://aes-128-gcm:secretA@hostonly", "解析 SS 链接失败: 地址缺少端口 (第 1 行)"},
        {"ss malformed escape in the name", "ss://" + b64("m:secretA@h:1") + "#bad%zz", "解析 SS 链接失败: "},
        {"vmess not Base64", "vmess://{secretA}", "解析 VMess 链接失败: "},
        {"vmess not JSON", "vmess://" + b64("secretA"), "解析 VMess 链接失败: "},
        {"vmess JSON array", "vmess://" + b64(R"(["secretA"])"), "解析 VMess 链接失败: "},
        {"vmess ps of the wrong kind", "vmess://" + b64(R"({"ps":5,"id":"secretA"})"), "解析 VMess 链接失败: "},
        {"vmess invalid UTF-8", "vmess://" + b64("{\"ps\":\"\xff\xfe\",\"id\":\"secretA\"}"),
         "解析 VMess 链接失败: "},
        {"vless port not a number", "vless://secretA@h:44x3", "解析 VLESS 链接失败: "},
        {"trojan unclosed IPv6", "trojan://secretA@[2001:db8::1:443", "解析 Trojan 链接失败: "},
        {"hysteria2 port too large", "hysteria2://secretA@h:70000", "解析 Hysteria2 链接失败: "},
        {"hysteria blank in host", "hysteria://bad host:1?auth=secretA", "解析 Hysteria 链接失败: "},
        {"tuic bad name escape", "tuic://u:secretA@h:1#%E6%97", "解析 TUIC 链接失败: "},
        {"anytls bad IPv6", "anytls://secretA@[zz::1]:1", "解析 AnyTLS 链接失败: "},
        // The core refuses a configuration with one unusable address: such a node is left out.
        // A plugin that the core does not have: the node cannot connect and is named in the log.
        {"ss v2ray-plugin", "ss://" + b64("aes-128-gcm:secretA") + "@host:8388/?plugin=v2ray-plugin%3Bmode%3Dwebsocket#p",
         "解析 SS 链接失败: 不支持的插件: v2ray-plugin"},
        {"ss unknown plugin, plain user info", "ss://aes-128-gcm:secretA@host:8388?plugin=kcptun%3Bkey%3DsecretA",
         "解析 SS 链接失败: 不支持的插件: kcptun"},
        {"ss obfs plugin without a mode", "ss://" + b64("aes-128-gcm:secretA") + "@host:8388/?plugin=obfs-local#p",
         "解析 SS 链接失败: 插件 obfs-local 的 obfs 模式无效: "},
        {"ss obfs plugin with a mode the core lacks",
         "ss://" + b64("aes-128-gcm:secretA") + "@host:8388/?plugin=simple-obfs%3Bobfs%3Dwebsocket",
         "解析 SS 链接失败: 插件 simple-obfs 的 obfs 模式无效: websocket"},
        {"ss port still no number after the query is cut", "ss://aes-128-gcm:secretA@host:83x8/?plugin=",
         "解析 SS 链接失败: 端口无效"},
        {"vmess port text that is no number", "vmess://" + b64(R"({"ps":"x","add":"a","port":"auto","id":"secretA"})"),
         "解析 VMess 链接失败: 端口无效"},
        {"vmess host with a line break", "vmess://" + b64(R"({"add":"a\r\nb","port":1,"id":"secretA"})"),
         "解析 VMess 链接失败: 服务器地址含有空白或控制字符"},
        {"vmess empty host", "vmess://" + b64(R"({"port":1,"id":"secretA"})"), "解析 VMess 链接失败: 服务器地址为空"},
        {"vless without port", "vless://secretA@h.example?security=tls", "解析 VLESS 链接失败: 端口无效"},
        {"trojan port 0", "trojan://secretA@h.example:0", "解析 Trojan 链接失败: 端口无效"},
        {"hysteria2 empty host", "hysteria2://secretA@:443", "解析 Hysteria2 链接失败: 服务器地址为空"},
        {"tuic blank from an escape", "tuic://u:secretA@a%20b:1", "解析 TUIC 链接失败: 服务器地址含有空白或控制字符"},
        {"unsupported scheme", "ssr://secretA", "跳过不支持的链接类型: ssr (第 1 行)"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(c.link);
        EXPECT_TRUE(nodes.isEmpty());
        if (c.logText.isEmpty())
            EXPECT_EQ(log.lines(), QStringList{QStringLiteral("成功解析 0 个节点")}) << log.joined().toStdString();
        else
            EXPECT_EQ(log.count(c.logText), 1) << log.joined().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("secretA"))) << "a link's secret reached the log";
        EXPECT_FALSE(log.contains(c.link));
    }
}

TEST(ShareLinks, ListCountsOnlyAcceptedLinksAndSkipsForeignLines)
{
    const QString text = QStringLiteral("vless://a@h1:1#one\r\n"
                                        "\n"
                                        "SS://aes-128-gcm:pw@h:1#caps\n"
                                        "   \t\n"
                                        "http://example.com/not-a-link\n"
                                        "vless://a@h2:bad#broken\n"
                                        "  trojan://pw@h3:3  \r\n"
                                        "vmess://")
        + b64(R"({"add":"h4","port":4,"id":"x"})") + QStringLiteral("\n");
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(text);
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes[0].id(), "0");
    EXPECT_EQ(nodes[0].name(), "one");
    EXPECT_EQ(nodes[1].id(), "1");
    EXPECT_EQ(nodes[1].server(), "h3");
    EXPECT_EQ(nodes[1].name(), "节点2");
    EXPECT_EQ(nodes[2].id(), "2");
    EXPECT_EQ(nodes[2].name(), "节点3");
    EXPECT_EQ(log.count(QStringLiteral("解析 VLESS 链接失败: ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("成功解析 3 个节点")));
    // Links of other kinds are named once each; lines that are no links at all are not.
    EXPECT_TRUE(log.contains(QStringLiteral("跳过不支持的链接类型: SS (第 3 行)")));
    EXPECT_TRUE(log.contains(QStringLiteral("跳过不支持的链接类型: http (第 5 行)")));
    EXPECT_EQ(log.count(QStringLiteral("跳过不支持的链接类型")), 2);
    EXPECT_FALSE(log.contains(QStringLiteral("caps")));
}

TEST(ShareLinks, ClashYamlTextGoesToTheYamlParser)
{
    LogCapture log;
    const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(
        QStringLiteral("proxies:\n  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n"));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("检测到 Clash YAML 配置格式，使用 YAML 解析器")));
}

}  // namespace
}  // namespace app::test
