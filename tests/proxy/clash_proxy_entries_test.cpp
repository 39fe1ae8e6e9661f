// Proxy entries per protocol: keys, defaults and their order.

#include "proxy/clash_config_service.h"
#include "proxy/proxy_node.h"

#include "common/log_capture.h"

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Nodes that share one name, server and port are turned into Clash proxy entries by
// ClashConfigService::proxyFromNode(), so the cases differ in type, credential, cipher and
// parameters alone. The uuid argument is the credential whatever the protocol: it comes out as
// password for ss, trojan, hysteria2 and anytls, as uuid for vmess, vless and tuic, and as
// auth-str for hysteria. The parameters are JSON text, parsed here, and supply the optional keys.
// Two further tests cover a node that brings its own finished entry and a type that the conversion
// does not know.
ProxyNode node(const char* type, const char* uuid, const char* cipher, const char* params)
{
    return ProxyNode(QStringLiteral("0"), QStringLiteral("N"), QString::fromUtf8(type), QStringLiteral("h.example"), 443,
                     QString::fromUtf8(uuid), QString::fromUtf8(cipher), Json::parse(params));
}

// The result is checked as a whole, so a key too many, a missing default or a changed order fails
// just like a wrong value. An option that is absent or empty in the parameters gives no key, as
// with the empty flow of the vless case, unless the protocol has a default for it.
TEST(ClashProxyEntriesTest, EntriesByProtocol)
{
    struct Case {
        const char* what;
        // The member has the name of the helper function, but hides it inside this struct only;
        // the table below still calls the function.
        ProxyNode node;
        const char* expected;  // the whole entry, keys in order
    };
    // Value types matter: tls given as the text "true" does not switch TLS on for vmess, while the
    // number 1 does. For vless the security parameter decides instead, and both tls and reality
    // set it; pbk is ignored with plain tls. A 2022 cipher with a server key joins the two
    // secrets, so SK and upw give "SK:upw". For tuic the uuid also serves as password until the
    // parameters name one. Transport parameters have several spellings: grpc-serviceName and
    // serviceName both end up as grpc-service-name, and trojan takes its network from type.
    const std::vector<Case> cases = {
        {"ss default cipher", node("SS", "pw", "", "{}"),
         R"({"name":"N","type":"ss","server":"h.example","port":443,"cipher":"aes-256-gcm","password":"pw","udp":true})"},
        {"shadowsocks obfs plugin", node("Shadowsocks", "pw", "chacha20-ietf-poly1305", R"({"plugin":"obfs","obfs-host":"o.example","obfs-path":"/o"})"),
         R"({"name":"N","type":"ss","server":"h.example","port":443,"cipher":"chacha20-ietf-poly1305","password":"pw","udp":true,"plugin":"obfs","plugin-opts":{"mode":"http","host":"o.example","path":"/o"}})"},
        {"ss http network as obfs", node("ss", "pw", "aes-128-gcm", R"({"network":"http","network-host":"n.example"})"),
         R"({"name":"N","type":"ss","server":"h.example","port":443,"cipher":"aes-128-gcm","password":"pw","udp":true,"plugin":"obfs","plugin-opts":{"mode":"http","host":"n.example"}})"},
        {"ss 2022 with server key", node("ss", "upw", "2022-blake3-aes-128-gcm", R"({"serverKey":"SK"})"),
         R"({"name":"N","type":"ss","server":"h.example","port":443,"cipher":"2022-blake3-aes-128-gcm","password":"SK:upw","udp":true})"},
        {"vmess defaults, tls text is not tls", node("vmess", "u", "", R"({"tls":"true"})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":0,"cipher":"auto","udp":true})"},
        {"vmess tls ws", node("vmess", "u", "aes-128-gcm", R"({"tls":1,"sni":"s.example","skip-cert-verify":true,"network":"ws","ws-path":"/w","ws-host":"w.example","alterId":2})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":2,"cipher":"aes-128-gcm","udp":true,"tls":true,"servername":"s.example","skip-cert-verify":true,"network":"ws","ws-opts":{"path":"/w","headers":{"Host":"w.example"}}})"},
        {"vmess http network", node("vmess", "u", "", R"({"network":"http","http-path":"/p","http-host":"x.example"})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":0,"cipher":"auto","udp":true,"network":"http","http-opts":{"path":["/p"],"headers":{"Host":["x.example"]}}})"},
        {"vmess tcp http header", node("vmess", "u", "", R"({"tcp-header-type":"http","tcp-header-path":"/t","tcp-header-host":"t.example"})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":0,"cipher":"auto","udp":true,"network":"http","http-opts":{"path":["/t"],"headers":{"Host":["t.example"]}}})"},
        {"vmess grpc", node("vmess", "u", "", R"({"network":"grpc","grpc-serviceName":"svc"})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":0,"cipher":"auto","udp":true,"network":"grpc","grpc-opts":{"grpc-service-name":"svc"}})"},
        {"vless reality without keys", node("vless", "u", "", R"({"security":"reality","flow":"xtls-rprx-vision","sni":"r.example","fp":"chrome"})"),
         R"({"name":"N","type":"vless","server":"h.example","port":443,"uuid":"u","udp":true,"flow":"xtls-rprx-vision","tls":true,"servername":"r.example","client-fingerprint":"chrome"})"},
        // Options maps with nothing in them are left out (the core reads an empty one as null).
        {"vmess ws and grpc without options", node("vmess", "u", "", R"({"network":"ws"})"),
         R"({"name":"N","type":"vmess","server":"h.example","port":443,"uuid":"u","alterId":0,"cipher":"auto","udp":true,"network":"ws"})"},
        {"trojan grpc without service name", node("trojan", "pw", "", R"({"network":"grpc"})"),
         R"({"name":"N","type":"trojan","server":"h.example","port":443,"password":"pw","udp":true,"network":"grpc"})"},
        {"vless tls grpc encryption", node("vless", "u", "", R"({"security":"tls","pbk":"x","network":"grpc","serviceName":"g","encryption":"none","flow":""})"),
         R"({"name":"N","type":"vless","server":"h.example","port":443,"uuid":"u","udp":true,"tls":true,"network":"grpc","grpc-opts":{"grpc-service-name":"g"},"encryption":"none"})"},
        {"vless tcp http header", node("vless", "u", "", R"({"tcp-header-type":"http","tcp-header-host":"t.example"})"),
         R"({"name":"N","type":"vless","server":"h.example","port":443,"uuid":"u","udp":true,"network":"http","http-opts":{"headers":{"Host":["t.example"]}}})"},
        {"trojan ws from type", node("trojan", "pw", "", R"({"type":"ws","path":"/t","host":"w.example","sni":"s.example"})"),
         R"({"name":"N","type":"trojan","server":"h.example","port":443,"password":"pw","udp":true,"sni":"s.example","network":"ws","ws-opts":{"path":"/t","headers":{"Host":"w.example"}}})"},
        {"hysteria", node("hysteria", "auth", "", R"({"mport":"1000-2000","obfs":"o"})"),
         R"({"name":"N","type":"hysteria","server":"h.example","port":443,"auth-str":"auth","protocol":"udp","up":"50 Mbps","down":"100 Mbps","udp":true,"obfs":"o","ports":"1000-2000","mport":"1000-2000"})"},
        {"hy2", node("hy2", "pw", "", R"({"sni":"s.example","obfs":"salamander","obfs-password":"op"})"),
         R"({"name":"N","type":"hysteria2","server":"h.example","port":443,"password":"pw","udp":true,"sni":"s.example","obfs":"salamander","obfs-password":"op"})"},
        {"tuic defaults", node("tuic", "u", "", "{}"),
         R"({"name":"N","type":"tuic","server":"h.example","port":443,"uuid":"u","password":"u","alpn":["h3"],"udp-relay-mode":"native","congestion-controller":"bbr"})"},
        {"tuic options", node("tuic", "u", "", R"({"password":"p","disable_sni":true,"reduce_rtt":true,"udp_relay_mode":"quic"})"),
         R"({"name":"N","type":"tuic","server":"h.example","port":443,"uuid":"u","password":"p","alpn":["h3"],"udp-relay-mode":"quic","congestion-controller":"bbr","disable-sni":true,"reduce-rtt":true})"},
        {"anytls", node("anytls", "pw", "", R"({"sni":"s.example"})"),
         R"({"name":"N","type":"anytls","server":"h.example","port":443,"password":"pw","client-fingerprint":"chrome","udp":true,"alpn":["h2","http/1.1"],"sni":"s.example"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides go through dump(), so the comparison sees the key order and tells a number
        // from a string. Parsing the expected text first evens out blanks and escapes, which
        // leaves the literals free in their layout.
        EXPECT_EQ(ClashConfigService::proxyFromNode(c.node).dump(), Json::parse(c.expected).dump());
    }
}

// An entry handed over as the last constructor argument takes precedence over the conversion, and
// just its name is replaced by that of the node. Even the empty ws-opts survives, although a built
// entry would leave such a map out.
TEST(ClashProxyEntriesTest, NodeOfAClashDocumentGivesItsOwnEntry)
{
    const Json entry = Json::parse(R"({"name":"old","type":"socks5","server":"s.example","port":1080,"username":"u",
        "password":"p","tls":true,"ws-opts":{}})");
    // The parameters are empty on purpose: username and tls in the result can then come from the
    // stored entry alone.
    const ProxyNode n(QStringLiteral("0"), QStringLiteral("新名"), QStringLiteral("socks5"), QStringLiteral("s.example"), 1080,
                      QStringLiteral("p"), QString(), Json::object(), entry);
    Json expected = entry;
    // Assigning to a key that exists keeps its place in an ordered_json, so name stays the first
    // key.
    expected["name"] = "新名";
    EXPECT_EQ(ClashConfigService::proxyFromNode(n), expected) << "kept whole, the type not turned into ss";
}

// A type without a conversion of its own does not fail: it gives an ss entry, here with the
// default cipher because the node has none, and leaves a message in the log.
TEST(ClashProxyEntriesTest, UnknownProtocolBecomesShadowsocks)
{
    // Set up before the conversion, because the message is written during that call.
    LogCapture logs;
    const Json entry = ClashConfigService::proxyFromNode(node("Snell", "pw", "", "{}"));
    EXPECT_EQ(entry["type"], "ss");
    EXPECT_EQ(entry["cipher"], "aes-256-gcm");
    // The node says "Snell" and the message "snell": the type is put in lower case before it is
    // looked up, which is also why "SS" and "Shadowsocks" work in the table above.
    EXPECT_TRUE(logs.contains(QStringLiteral("[ClashConfigService] 未知协议类型: snell")));
}

}  // namespace
}  // namespace app::test
