// Odd values per field of a node, beside their good forms, through the real readers (share links,
// Clash YAML on both roads) and the writer: every generated configuration is read back strictly and
// validated against the mihomo schema, every kept value has the type the core gives its key, and a
// node that cannot be written so is left out with a log line that names it, never the whole
// configuration. Also the bound on a node's texts, with a hostile subscription over HTTP.

#include "config_check.h"
#include "generation_fixture.h"

#include "fakes/fake_http_server.h"
#include "proxy/clash_config_service.h"
#include "proxy/node_text_bounds.h"
#include "proxy/subscription_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// The groups of this template name no subscription node, so the node entries of the output come
// from the subscription under test. The text starts right behind the opening bracket and its lines
// are not indented to match the code, because leading blanks are part of YAML.
constexpr const char* kTemplate = R"(mixed-port: 6789
mode: rule
log-level: info
proxy-groups:
  - name: $app_name
    type: select
    proxies:
      - ♻️ 自动选择
      - DIRECT
  - name: ♻️ 自动选择
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
rules:
  - MATCH,$app_name
)";

// Beside every odd node: a good one, which must stay whatever happens to the other.
const QString kGoodLink = QStringLiteral("trojan://gpw@good.example:443?sni=g.example#good");
// The same node in Clash form. It must bear the same name as the link above, since expectCase()
// looks for "good" whichever form the subscription has.
constexpr const char* kGoodEntry = "{name: good, type: trojan, server: good.example, port: 443, password: gpw}";

// Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The whole JSON text is encoded, and the name of the node travels inside it as "ps"; that is why
// no "#name" follows, unlike in ss().
QString vmess(const char* json)
{
    return QStringLiteral("vmess://") + b64(QByteArray(json));
}

// Encodes method, password, host and port as one block, while the name stays outside as a readable
// fragment. The name is read as Latin-1, so it should be ASCII. Cases with plain user information
// write their link out instead of using this helper.
QString ss(const QByteArray& decoded, const char* name = "#n")
{
    return QStringLiteral("ss://") + b64(decoded) + QString::fromLatin1(name);
}

// A Clash document whose proxies are the odd entry (block or flow form, as written) and the good one.
QString yaml(const char* entry)
{
    // The entry follows a list dash at four columns, so the further lines of a block-form entry
    // must be indented by four spaces to belong to it, as the trojan case with null items does.
    // The leading "proxies:" is also what the test goes by to tell a Clash document from a share
    // link.
    return QStringLiteral("proxies:\n  - ") + QString::fromUtf8(entry) + QStringLiteral("\n  - ")
        + QString::fromUtf8(kGoodEntry) + QStringLiteral("\n");
}

// One row of the table: an input and what must be found in the written configuration. `field` and
// `label` serve the failure messages alone. `expected` is a subset: keys of the written entry that
// it does not list are not compared, so a row names just what it is about.
struct OddCase
{
    const char* field;
    const char* label;
    QString subscription;  // one share link (the good link is added) or a whole Clash document
    // The written entry named "n" holds these keys with these values; a null value means the key is
    // left out. A null expectation means the node is left out.
    Json expected;
    // Left empty, no log text is demanded.
    const char* log = "";  // a log text that must appear (the reason a node was left out or cut)
};

// Builds an object by assigning key after key. The brace lists of nlohmann's own constructor have
// to guess between an array and an object, and this avoids the guess. A null value is stored like
// any other, which expectCase() relies on to find the keys that must be absent. A key given twice
// keeps its last value.
Json keys(std::initializer_list<std::pair<const char*, Json>> entries)
{
    Json json = Json::object();
    for (const auto& [key, value] : entries)
        json[key] = value;
    return json;
}

// Both constants are the same JSON null; the place decides the meaning. As the whole expectation
// it says that the node is left out, as the value of a key that this key is left out.
const Json kDropped;
const Json kAbsent;

// Builds the table anew on each call. The texts at the length bounds are derived from the
// constants of NodeTextBounds, so the rows follow when a bound is changed.
std::vector<OddCase> oddCases()
{
    const std::string longName(NodeTextBounds::kMaxNameChars + 50, 'x');
    // The ellipsis counts toward the bound: one character less than the maximum plus the ellipsis
    // gives a name of exactly the maximum length.
    const std::string cutName = std::string(NodeTextBounds::kMaxNameChars - 1, 'x') + "…";
    // One byte past the bound, which drops the node. The last row takes one byte off again and
    // expects the node to be kept.
    const std::string longText(NodeTextBounds::kMaxTextBytes + 1, 'p');
    const QString longPath = QString::fromStdString(longText);
    // A bound counted in UTF-8 bytes would leave about a third of this name, so the row proves
    // that characters are counted.
    const QString wideName = QString(NodeTextBounds::kMaxNameChars + 10, QChar(0x4E2D));  // 中…, three bytes each
    QString emojiName;  // two UTF-16 units each: the cut falls inside one
    // Each turn adds a whole surrogate pair. Keeping one unit less than the maximum would end
    // between the halves of a pair, so the expected name gives up one unit more, maximum - 2,
    // before its ellipsis.
    while (emojiName.size() < NodeTextBounds::kMaxNameChars + 20)
        emojiName += QStringLiteral("🇭");
    // A node under test is named "n", unless its row expects a name. Words of a fixed set are
    // trimmed and lowered, while secrets and paths keep their case: "Salamander" becomes
    // "salamander", but the hysteria password "XPlus" stays. Addresses are split at the last "@"
    // and credentials at the first colon, so user information aes-256-gcm:p@s:s@w:rd yields the
    // password p@s:s@w:rd. Numbers that are empty or absent get a default, such as 0 for alterId
    // or 50 for the upload speed; unreadable ones drop the node. Too long a name is cut, too long
    // another text drops the node.
    return {
        // ---- VMess "net": the transport word in any case and with blanks; path, Host and service kept ----
        {"vmess net", "ws (good form)",
         vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"ws","path":"/ws","host":"cdn.example"})"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"cdn.example"}})")}})},
        {"vmess net", "WS in capitals",
         vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"WS","path":"/ws","host":"cdn.example"})"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"cdn.example"}})")}})},
        {"vmess net", "ws with blanks",
         vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":" ws ","path":"/ws","host":"cdn.example"})"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"cdn.example"}})")}})},
        {"vmess net", "GRPC keeps the service name",
         vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"GRPC","path":"svc","tls":"TLS"})"),
         keys({{"network", "grpc"}, {"grpc-opts", keys({{"grpc-service-name", "svc"}})}, {"tls", true}})},
        {"vmess net", "Http with blanks",
         vmess(R"({"ps":"n","add":"v.example","port":80,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"\tHttp ","path":"/h","host":"a.example"})"),
         keys({{"network", "http"}, {"http-opts", Json::parse(R"({"path":["/h"],"headers":{"Host":["a.example"]}})")}})},
        {"vmess net", "empty is TCP", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":""})"),
         keys({{"network", kAbsent}, {"ws-opts", kAbsent}})},
        {"vmess net", "null is TCP", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":null})"),
         keys({{"network", kAbsent}})},
        {"vmess net", "a number is TCP", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":5})"),
         keys({{"network", kAbsent}})},
        {"vmess net", "TCP with an HTTP header in capitals",
         vmess(R"({"ps":"n","add":"v.example","port":80,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"TCP","type":"HTTP","path":"/p","host":"h.example"})"),
         keys({{"network", "http"}, {"http-opts", Json::parse(R"({"path":["/p"],"headers":{"Host":["h.example"]}})")}})},
        {"vmess net", "a transport the core lacks adds nothing",
         vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"kcp"})"), keys({{"network", kAbsent}})},

        // ---- VMess "aid": an integer, or the node is left out ----
        {"vmess aid", "number", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":2})"), keys({{"alterId", 2}})},
        {"vmess aid", "digits", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":"0"})"), keys({{"alterId", 0}})},
        {"vmess aid", "digits with blanks", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":" 64 "})"),
         keys({{"alterId", 64}})},
        {"vmess aid", "empty", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":""})"), keys({{"alterId", 0}})},
        {"vmess aid", "missing", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc"})"), keys({{"alterId", 0}})},
        {"vmess aid", "null", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":null})"), keys({{"alterId", 0}})},
        {"vmess aid", "letters", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":"abc"})"), kDropped,
         "解析 VMess 链接失败: 节点 n 的 alterId 不是整数 (第 1 行)"},
        {"vmess aid", "a fraction", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":1.5})"), kDropped,
         "节点 n 的 alterId 不是整数"},
        {"vmess aid", "negative", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":-1})"), kDropped,
         "节点 n 的 alterId 不是整数"},
        {"vmess aid", "a boolean", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":true})"), kDropped,
         "节点 n 的 alterId 不是整数"},
        {"vmess aid", "too large", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","aid":"70000"})"), kDropped,
         "节点 n 的 alterId 不是整数"},

        // ---- ciphers and other words of a fixed set ----
        {"vmess scy", "capitals", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","scy":"AES-128-GCM"})"),
         keys({{"cipher", "aes-128-gcm"}})},
        {"vmess scy", "blanks", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","scy":" auto "})"),
         keys({{"cipher", "auto"}})},
        {"vmess scy", "empty", vmess(R"({"ps":"n","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","scy":""})"), keys({{"cipher", "auto"}})},
        {"ss method", "capitals", QStringLiteral("ss://AES-256-GCM:pw@s.example:8388#n"),
         keys({{"cipher", "aes-256-gcm"}, {"password", "pw"}})},
        {"ss method", "blanks, whole Base64", ss(" chacha20-ietf-poly1305 :pw@s.example:8388"),
         keys({{"cipher", "chacha20-ietf-poly1305"}, {"password", "pw"}})},

        // ---- URI words: type, security, fingerprint, flow ----
        {"vless type", "ws (good form)", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=ws&path=%2Fws&host=cdn.example#n"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"cdn.example"}})")}})},
        {"vless type", "WS in capitals", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=WS&path=%2Fws&host=cdn.example#n"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"cdn.example"}})")}})},
        {"vless type", "gRPC with blanks", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=+gRPC+&serviceName=svc#n"),
         keys({{"network", "grpc"}, {"grpc-opts", keys({{"grpc-service-name", "svc"}})}})},
        {"vless type", "empty is TCP", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=#n"), keys({{"network", kAbsent}})},
        {"vless security", "TLS in capitals, fingerprint and flow too",
         QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?security=TLS&sni=s.example&fp=Chrome&flow=XTLS-RPRX-VISION#n"),
         keys({{"tls", true}, {"servername", "s.example"}, {"client-fingerprint", "chrome"}, {"flow", "xtls-rprx-vision"}})},
        {"vless security", "tls with blanks", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?security=%20tls%20#n"),
         keys({{"tls", true}})},
        {"vless security", "Reality", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?security=Reality&pbk=KEY&sid=ab&fp=FireFox#n"),
         keys({{"tls", true}, {"reality-opts", keys({{"public-key", "KEY"}, {"short-id", "ab"}})},
               {"client-fingerprint", "firefox"}})},
        {"vless security", "empty", QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?security=#n"), keys({{"tls", kAbsent}})},
        {"trojan type", "WS in capitals", QStringLiteral("trojan://pw@t.example:443?type=WS&path=%2Fws&host=h.example#n"),
         keys({{"network", "ws"}, {"ws-opts", Json::parse(R"({"path":"/ws","headers":{"Host":"h.example"}})")}})},
        {"trojan type", "grpc with blanks", QStringLiteral("trojan://pw@t.example:443?type=%20grpc%20&serviceName=g#n"),
         keys({{"network", "grpc"}, {"grpc-opts", keys({{"grpc-service-name", "g"}})}})},
        {"hysteria protocol", "capitals", QStringLiteral("hysteria://h.example:443?protocol=FakeTCP&auth=a#n"),
         keys({{"protocol", "faketcp"}, {"up", 50}, {"down", 100}})},
        {"hysteria speed", "digits with blanks", QStringLiteral("hysteria://h.example:443?upmbps=%2030%20&downmbps=200#n"),
         keys({{"up", 30}, {"down", 200}})},
        {"hysteria speed", "empty is the default", QStringLiteral("hysteria://h.example:443?upmbps=&downmbps=#n"),
         keys({{"up", 50}, {"down", 100}})},
        {"hysteria speed", "not a number", QStringLiteral("hysteria://h.example:443?upmbps=fast#n"), kDropped,
         "解析 Hysteria 链接失败: upmbps 不是数字 (第 1 行)"},
        {"hysteria2 obfs", "capitals", QStringLiteral("hy2://pw@h.example:443?obfs=Salamander&obfs-password=Ob#n"),
         keys({{"obfs", "salamander"}, {"obfs-password", "Ob"}})},
        {"hysteria obfs", "a password keeps its case", QStringLiteral("hysteria://h.example:443?obfs=XPlus#n"),
         keys({{"obfs", "XPlus"}})},
        {"tuic words", "capitals and blanks",
         QStringLiteral("tuic://0b7d6d2c-1111-4a4a-9d9d-123456789abc:p@q.example:443?udp_relay_mode=QUIC&congestion_control=%20BBR%20#n"),
         keys({{"udp-relay-mode", "quic"}, {"congestion-controller", "bbr"}})},

        // ---- "@" in secrets ----
        {"ss @ in password", "whole Base64", ss("aes-256-gcm:p@ss@s.example:8388"),
         keys({{"server", "s.example"}, {"password", "p@ss"}})},
        {"ss @ in password", "whole Base64, @ and : twice", ss("aes-256-gcm:p@s:s@w:rd@s.example:8388"),
         keys({{"server", "s.example"}, {"port", 8388}, {"password", "p@s:s@w:rd"}})},
        {"ss @ in password", "plain user information", QStringLiteral("ss://aes-256-gcm:p@ss@s.example:8388#n"),
         keys({{"server", "s.example"}, {"password", "p@ss"}})},
        {"ss @ in password", "escaped user information", QStringLiteral("ss://aes-256-gcm:p%40ss@s.example:8388#n"),
         keys({{"server", "s.example"}, {"password", "p@ss"}})},
        {"trojan @ in password", "raw", QStringLiteral("trojan://p@ss@t.example:443#n"),
         keys({{"server", "t.example"}, {"password", "p@ss"}})},
        {"hysteria2 @ in password", "escaped", QStringLiteral("hysteria2://p%40ss@h.example:443#n"),
         keys({{"password", "p@ss"}})},

        // ---- unreadable ss links: named with their line ----
        {"ss unreadable", "no port", QStringLiteral("ss://aes-256-gcm:pw@s.example#n"), kDropped,
         "解析 SS 链接失败: 地址缺少端口 (第 1 行)"},
        {"ss unreadable", "credentials without a colon", ss("aes-256-gcm@s.example:8388"), kDropped,
         "解析 SS 链接失败: 凭据缺少 \":\" (第 1 行)"},
        {"ss unreadable", "whole Base64 without @", ss("aes-256-gcm:pw"), kDropped,
         "解析 SS 链接失败: 内容缺少 \"@\" (第 1 行)"},

        // ---- Clash YAML: null leaves the key out; alterId is an integer ----
        {"clash null", "boolean, list, text and map",
         yaml("{name: n, type: vmess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, alterId: 0, cipher: auto, udp: ~, "
              "tls: true, skip-cert-verify: , servername: null, alpn: ~, network: ws, ws-opts: {path: /ws, headers: ~}}"),
         keys({{"udp", kAbsent}, {"skip-cert-verify", kAbsent}, {"servername", kAbsent}, {"alpn", kAbsent},
               {"tls", true}, {"network", "ws"}, {"ws-opts", keys({{"path", "/ws"}})}})},
        {"clash null", "block form, nested map and list items",
         yaml("name: n\n    type: trojan\n    server: t.example\n    port: 443\n    password: pw\n    sni: ~\n"
              "    alpn: [h2, ~, http/1.1]\n    network: grpc\n    grpc-opts:\n      grpc-service-name: ~\n"
              "    client-fingerprint:"),
         keys({{"sni", kAbsent}, {"alpn", Json::array({"h2", "http/1.1"})}, {"network", "grpc"},
               {"grpc-opts", Json::object()}, {"client-fingerprint", kAbsent}})},
        {"clash null", "plugin-opts without a plugin",
         yaml("{name: n, type: ss, server: s.example, port: 8388, cipher: aes-256-gcm, password: pw, plugin-opts: ~, udp: ~}"),
         keys({{"plugin-opts", kAbsent}, {"udp", kAbsent}, {"password", "pw"}})},
        {"clash null", "obfs plugin whose options are null cannot work",
         yaml("{name: n, type: ss, server: s.example, port: 8388, cipher: aes-256-gcm, password: pw, plugin: obfs, plugin-opts: ~}"),
         kDropped, "跳过无效节点: n (obfs 插件缺少有效的 mode)"},
        {"clash null", "obfs plugin with its mode (good form)",
         yaml("{name: n, type: ss, server: s.example, port: 8388, cipher: aes-256-gcm, password: pw, plugin: obfs, "
              "plugin-opts: {mode: http, host: ~}}"),
         keys({{"plugin", "obfs"}, {"plugin-opts", keys({{"mode", "http"}})}})},
        {"clash alterId", "null is 0", yaml("{name: n, type: vmess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, alterId: ~, cipher: auto}"),
         keys({{"alterId", 0}})},
        {"clash alterId", "empty is 0", yaml("{name: n, type: vmess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, alterId: '', cipher: auto}"),
         keys({{"alterId", 0}})},
        {"clash alterId", "missing is 0", yaml("{name: n, type: vmess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, cipher: auto}"),
         keys({{"alterId", 0}})},
        {"clash alterId", "digits with a blank", yaml("{name: n, type: VMess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, alterId: ' 2', cipher: auto}"),
         keys({{"type", "vmess"}, {"alterId", 2}})},
        {"clash alterId", "letters", yaml("{name: n, type: vmess, server: v.example, port: 443, uuid: 0b7d6d2c-1111-4a4a-9d9d-123456789abc, alterId: abc, cipher: auto}"),
         kDropped, "跳过无效节点: n (alterId 不是整数)"},

        // ---- the length of a node's texts ----
        {"name bound", "share-link name is cut",
         vmess(("{\"ps\":\"" + longName + R"(","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc"})").c_str()),
         keys({{"name", cutName}}), "节点名称过长"},
        {"name bound", "wide characters are counted as characters",
         QStringLiteral("trojan://pw@t.example:443#") + QString::fromLatin1(QUrl::toPercentEncoding(wideName)),
         keys({{"name", (QString(NodeTextBounds::kMaxNameChars - 1, QChar(0x4E2D)) + QChar(0x2026)).toStdString()}})},
        {"name bound", "a character beyond the BMP is never split",
         yaml(("{name: '" + emojiName.toStdString() + "', type: trojan, server: t.example, port: 443, password: pw}").c_str()),
         keys({{"name", (emojiName.left(NodeTextBounds::kMaxNameChars - 2) + QChar(0x2026)).toStdString()}})},
        {"name bound", "Clash name is cut",
         yaml(("{name: " + longName + ", type: trojan, server: t.example, port: 443, password: pw}").c_str()),
         keys({{"name", cutName}})},
        {"text bound", "a path past the bound drops the link",
         QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=ws&path=") + longPath + QStringLiteral("#n"), kDropped,
         "解析 VLESS 链接失败: path 过长"},
        {"text bound", "a password past the bound drops the link",
         QStringLiteral("trojan://") + longPath + QStringLiteral("@t.example:443#n"), kDropped,
         "解析 Trojan 链接失败: uuid 过长"},
        {"text bound", "a Clash text past the bound drops the entry",
         yaml(("{name: n, type: trojan, server: t.example, port: 443, password: " + longText + "}").c_str()), kDropped,
         "跳过无效节点: n (password 过长"},
        {"text bound", "a path at the bound is kept",
         QStringLiteral("vless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@l.example:443?type=ws&path=") + longPath.left(longPath.size() - 1) + QStringLiteral("#n"),
         keys({{"network", "ws"}})},
    };
}

// Adds the template above to the fixture. The tests hand each generated configuration to `schema`,
// which gives back the parsed document for the checks at once and validates what it has gathered
// in TearDown, provided that no check has failed. An expectation that fails therefore hides the
// schema's verdict until it is repaired.
class OddNodeValuesTest : public GenerationFixture {
protected:
    // The base class keeps the pointer, not a copy of the text, so the template must outlive the
    // fixture; a constant with static storage does.
    OddNodeValuesTest()
        : GenerationFixture(kTemplate)
    {
    }

    // The written entry of that name, null when there is none.
    static Json entryNamed(const Json& document, const std::string& name)
    {
        for (const Json& entry : document["proxies"]) {
            if (entry.value("name", Json()) == name)
                return entry;
        }
        return nullptr;
    }
};

// One subscription through a road, checked against the case.
void expectCase(const OddCase& c, const Json& document, const char* road)
{
    // Adds the name of the road to each failure reported below, since the same case may come
    // through here twice.
    SCOPED_TRACE(road);
    const Json& proxies = document["proxies"];
    // A failed ASSERT ends this function alone. The calling test goes on and has to look at
    // HasFailure() itself.
    ASSERT_TRUE(proxies.is_array());
    // The good node always stays.
    bool good = false;
    // An entry without a name yields null here, which is unequal to "good", so it is passed over
    // instead of throwing.
    for (const Json& entry : proxies)
        good = good || entry.value("name", Json()) == "good";
    EXPECT_TRUE(good) << proxies.dump();
    if (c.expected.is_null()) {
        // With the good node found above, a count of one proves that nothing of the odd node was
        // written, not even under another name.
        EXPECT_EQ(proxies.size(), 1u) << "the odd node is left out: " << proxies.dump();
        return;
    }
    // Exactly two, so an odd node that was written twice, or split into several entries, fails as
    // well.
    ASSERT_EQ(proxies.size(), 2u) << proxies.dump();
    // Rows about the name bound are looked up under the cut name. A name cut at the wrong place
    // thus shows up as a missing entry, with all proxies printed beside it.
    const std::string name = c.expected.contains("name") ? c.expected["name"].get<std::string>() : "n";
    Json entry;
    // When no name matches, `entry` keeps its initial null and the ASSERT behind the loop stops
    // the check before any key is read.
    for (const Json& e : proxies) {
        if (e["name"] == name)
            entry = e;
    }
    ASSERT_TRUE(entry.is_object()) << "no entry " << name << " in " << proxies.dump();
    // Nested values such as ws-opts are compared whole, so an additional key inside them fails
    // although one beside them would not. With ordered_json the order of the keys inside counts
    // too. The text "<missing>" stands in for an absent key and makes the failure message
    // readable.
    for (const auto& [key, value] : c.expected.items()) {
        if (value.is_null())
            EXPECT_FALSE(entry.contains(key)) << "key " << key << " in " << entry.dump();
        else
            EXPECT_EQ(entry.value(key, Json("<missing>")), value) << "key " << key << " in " << entry.dump();
    }
}

// Takes each row along the path of a real subscription: parse the text, check the log, generate
// the configuration and compare the written entry. Rows in Clash form go through the generator
// twice, once with each value of the SSPanel setting.
TEST_F(OddNodeValuesTest, EveryOddValueGivesAConfigurationTheCoreTakes)
{
    int index = 0;
    for (const OddCase& c : oddCases()) {
        SCOPED_TRACE(std::string(c.field) + ": " + c.label);
        // This choice decides both whether the good link has to be appended and whether the second
        // road is taken.
        const bool clash = c.subscription.startsWith(u"proxies:");
        const QString document = clash ? c.subscription : c.subscription + QLatin1Char('\n') + kGoodLink;
        // A new capture for each case, so that a message from an earlier row cannot satisfy this
        // one.
        LogCapture log;
        const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(document);
        // Looked for before anything is generated, so the reason must be logged while the
        // subscription is parsed. The output is shortened because some rows carry very long texts.
        if (*c.log)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << log.joined().left(4000).toStdString();
        // Each configuration gets a label of its own, counted up per case; the second road adds a
        // suffix to the same number.
        const QString label = QStringLiteral("case-%1").arg(index++);
        // Has to be set anew for each case, as a preceding Clash row leaves it true. The fixture's
        // provider hands out `settings` as it stands when the generator asks, so the change must
        // come before generate().
        settings.sspanelMetron = false;
        // The document goes along with the parsed nodes as the cached text.
        expectCase(c, schema.add(generate(nodes, document), label), "connect road");
        // Share links hold no Clash entries that could be taken over, so they are checked on the
        // first road alone.
        if (clash) {
            // The SSPanel road takes the document's own entries through the same gate.
            settings.sspanelMetron = true;
            expectCase(c, schema.add(generate(nodes, document), label + QStringLiteral("-sspanel")), "SSPanel road");
        }
        // Without this the remaining rows would run on and bury the first failure under their own
        // output.
        if (HasFailure())
            break;  // the first failing case is the one to read
    }
}

// A Base64 subscription with a VMess link whose name is 7 MB, between good links, from a fake
// subscription server: the name is cut, the good nodes stay, the configuration stays small.
TEST_F(OddNodeValuesTest, AHostileNameDoesNotSwellTheConfiguration)
{
    // 7 * 1024 * 1024 is 7340032, the number of characters that the log line below must report.
    const std::string hugeName(7 * 1024 * 1024, 'A');
    // Base64 makes the link a third longer, about 9.3 MiB, and the encoding of the whole list for
    // the server brings the response to about 12.4 MiB.
    const std::string hugeLink = "vmess://"
        + QByteArray::fromStdString("{\"ps\":\"" + hugeName + R"(","add":"v.example","port":443,"id":"0b7d6d2c-1111-4a4a-9d9d-123456789abc","net":"ws"})")
              .toBase64()
              .toStdString();
    // Four links, one per line: a good one, the one with the huge name, one whose path is twice
    // the permitted length, and a good one again. The last shows that reading goes on behind both
    // odd links.
    const QByteArray links = QByteArray("trojan://pw@a.example:443#first\n") + QByteArray::fromStdString(hugeLink)
        + "\nvless://0b7d6d2c-1111-4a4a-9d9d-123456789abc@b.example:443?type=ws&path=" + QByteArray(NodeTextBounds::kMaxTextBytes * 2, 'p')
        + "#long-path\nss://" + QByteArray("aes-256-gcm:pw@c.example:8388").toBase64() + "#last\n";
    FakeHttpServer server;
    ASSERT_NE(server.start(), 0);
    // The body is encoded once more as a whole, so the reader has to decode the list before it can
    // split it into lines.
    server.route(QStringLiteral("GET"), QStringLiteral("/sub"), FakeResponse::text(links.toBase64()));

    // Created before the download, so that messages from the fetch and from the reading are both
    // caught.
    LogCapture log;
    const QString text =
        awaitTask(SubscriptionService::instance().fetchDirect(QStringLiteral("http://127.0.0.1:%1/sub").arg(server.port()), {}));
    const Subscription subscription = SubscriptionService::subscriptionFromDocument(text);
    QStringList names;
    for (const ProxyNode& node : subscription.nodes())
        names << node.name();
    // Three of four, since the link with the long path is dropped. It is an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(names.size(), 3) << log.joined().left(2000).toStdString();
    EXPECT_EQ(names[0], "first");
    // The ellipsis is part of the permitted length, so the cut name fills the bound exactly.
    EXPECT_EQ(names[1].size(), NodeTextBounds::kMaxNameChars);
    EXPECT_TRUE(names[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(names[2], "last");
    // The message gives the length before the cut and the line within the decoded list, where the
    // huge name stands second.
    EXPECT_TRUE(log.contains(QStringLiteral("节点名称过长 (7340032 个字符)，已截断 (第 2 行)")));
    // The bound on texts is counted in bytes: twice kMaxTextBytes is 16384. The line number still
    // counts the link before it, although that one was kept.
    EXPECT_TRUE(log.contains(QStringLiteral("解析 VLESS 链接失败: path 过长 (16384 字节) (第 3 行)")));

    // Built from the nodes alone, without the downloaded text as the cached document, so the size
    // measured next is owed to the nodes and the template.
    const QString config = generate(subscription.nodes());
    // The name before its cut is 448 times this limit, so a single place that still held it would
    // fail here. The cut name may appear several times, in the proxies and in groups, and still
    // fit.
    EXPECT_LT(config.size(), 16 * 1024) << "the configuration holds the name once cut";
    // Parsed at once for the checks below and kept for the schema validation at the end of the
    // test.
    const Json document = schema.add(config, QStringLiteral("hostile-name"));
    ASSERT_EQ(document["proxies"].size(), 3u);
    // The node with the cut name keeps its place between the other two and its WebSocket
    // transport: cutting the name leaves its other fields as they were read.
    EXPECT_EQ(document["proxies"][1]["network"], "ws");
}

}  // namespace
}  // namespace app::test
