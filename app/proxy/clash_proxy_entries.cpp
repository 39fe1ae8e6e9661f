#include "proxy/clash_config_service.h"
#include "log/log.h"
#include "proxy/node_text_bounds.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription_codec.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A text without the ASCII blanks around it, its ASCII letters lower-cased: the words the core
// compares (transports, securities, ciphers, fingerprints, modes) are all ASCII.
std::string wordOf(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string word(text);
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return word;
}

// The protocol options of one node with the lookups that the mappings use.
class Params {
public:
    explicit Params(const Json& params) : p(params.is_object() ? params : empty()) {}

    bool has(const char* key) const { return value(key) != nullptr; }
    const Json& at(const char* key) const { return p.at(key); }
    Json valueOr(const char* key, const Json& fallback) const
    {
        const Json* v = value(key);
        return v ? *v : fallback;
    }
    // The value as text: a string as it is, another value in its JSON form, "" when absent.
    std::string text(const char* key) const
    {
        const Json* v = value(key);
        if (!v)
            return {};
        return v->is_string() ? v->get<std::string>() : v->dump();
    }
    // A word of a fixed set (a transport, a security, a cipher, a mode) in the core's form: the text
    // without the blanks around it, lower-cased; the fallback when it is absent or empty.
    std::string word(const char* key, const char* fallback = "") const
    {
        const Json* v = value(key);
        if (!v || !v->is_string())
            return fallback;
        std::string w = wordOf(v->get_ref<const std::string&>());
        return w.empty() ? std::string(fallback) : w;
    }
    // The option is a text that is the lower-case word, letter case and blanks aside.
    bool equals(const char* key, const char* expected) const
    {
        const Json* v = value(key);
        return v && v->is_string() && wordOf(v->get_ref<const std::string&>()) == expected;
    }
    bool isTrue(const char* key) const
    {
        const Json* v = value(key);
        return v && v->is_boolean() && v->get<bool>();
    }
    // Copies P[key] to entry[target] when P has it.
    void copy(Json& entry, const char* key, const char* target = nullptr) const
    {
        if (const Json* v = value(key))
            entry[target ? target : key] = *v;
    }

private:
    // The member, none when it is absent or null.
    const Json* value(const char* key) const
    {
        const auto it = p.find(key);
        return it != p.end() && !it->is_null() ? &*it : nullptr;
    }
    static const Json& empty()
    {
        static const Json value = Json::object();
        return value;
    }
    const Json& p;
};

// The UTF-8 form of a text; ASCII (hosts, keys, ciphers, most passwords) is copied as it is, the small
// letters taken when `lower` is set, without the general converter.
std::string utf8(const QString& text, bool lower = false)
{
    const qsizetype size = text.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    std::string out(static_cast<size_t>(size), '\0');
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i];
        if (c >= 0x80)
            return subscription_codec::toUtf8(lower ? text.toLower() : text);
        out[static_cast<size_t>(i)] = static_cast<char>(lower && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::string lowerText(const QString& text) { return utf8(text, true); }

// Share links carry some numbers as texts (a VMess "aid" of "0", hysteria's "50" Mbps): a text of
// decimal digits is written as the number it holds, like every other number of the configuration.
// Any other value ("100 Mbps", a number already) stays as it is.
Json numberFromDigits(Json value)
{
    if (!value.is_string())
        return value;
    const std::string& text = value.get_ref<const std::string&>();
    if (text.empty() || text.size() > 9)
        return value;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return value;
        number = number * 10 + (c - '0');
    }
    return number;
}

// {"Host": value}: the headers map of a transport.
Json hostHeader(const Json& value)
{
    Json headers = Json::object();
    headers["Host"] = value;
    return headers;
}

// An options map goes into the entry only when it holds something: the core reads an empty one as
// null, which some of its protocols refuse.
void putOptions(Json& e, const char* key, Json opts)
{
    if (!opts.empty())
        e[key] = std::move(opts);
}

// WebSocket transport: the path and the Host header from the given parameters.
void webSocketTransport(Json& e, const Params& p, const char* pathKey, const char* hostKey)
{
    e["network"] = "ws";
    Json opts = Json::object();
    p.copy(opts, pathKey, "path");
    if (p.has(hostKey))
        opts["headers"] = hostHeader(p.at(hostKey));
    putOptions(e, "ws-opts", std::move(opts));
}

// HTTP transport (also TCP with an HTTP header): the core takes the paths and each header's values
// as lists, and refuses a plain text there.
void httpTransport(Json& e, const Params& p, const char* pathKey, const char* hostKey)
{
    e["network"] = "http";
    Json opts = Json::object();
    if (p.has(pathKey))
        opts["path"] = Json::array({p.at(pathKey)});
    if (p.has(hostKey))
        opts["headers"] = hostHeader(Json::array({p.at(hostKey)}));
    putOptions(e, "http-opts", std::move(opts));
}

void grpcTransport(Json& e, const Params& p, const char* serviceNameKey)
{
    e["network"] = "grpc";
    Json opts = Json::object();
    p.copy(opts, serviceNameKey, "grpc-service-name");
    putOptions(e, "grpc-opts", std::move(opts));
}

void shadowsocks(Json& e, const ProxyNode& node, const Params& p)
{
    std::string cipher = wordOf(utf8(node.cipher()));
    if (cipher.empty())
        cipher = "aes-256-gcm";
    e["cipher"] = cipher;
    if (cipher.find("2022-blake3") != std::string::npos && p.has("serverKey")) {
        e["password"] = p.text("serverKey") + ":" + (p.has("userKey") ? p.text("userKey") : utf8(node.uuid()));
    } else {
        e["password"] = utf8(node.uuid());
    }
    e["udp"] = true;
    if (p.equals("obfs", "http") || p.equals("plugin", "obfs")) {
        e["plugin"] = "obfs";
        Json opts = Json::object();
        opts["mode"] = p.word("obfs-mode", "http");
        opts["host"] = p.valueOr("obfs-host", "");
        p.copy(opts, "obfs-path", "path");
        putOptions(e, "plugin-opts", std::move(opts));
    } else if (p.equals("network", "http") && p.has("network-host")) {
        e["plugin"] = "obfs";
        Json opts = Json::object();
        opts["mode"] = "http";
        opts["host"] = p.at("network-host");
        p.copy(opts, "network-path", "path");
        putOptions(e, "plugin-opts", std::move(opts));
    }
}

void vmess(Json& e, const ProxyNode& node, const Params& p)
{
    e["uuid"] = utf8(node.uuid());
    // An integer, which the share-link reader has made sure of; 0 for a node made otherwise.
    const Json alterId = p.valueOr("alterId", 0);
    e["alterId"] = NodeTextBounds::alterId(&alterId).value_or(0);
    std::string cipher = wordOf(utf8(node.cipher()));
    e["cipher"] = cipher.empty() ? std::string("auto") : std::move(cipher);
    e["udp"] = true;
    const bool tls = p.has("tls")
        && ((p.at("tls").is_boolean() && p.at("tls").get<bool>())
            || (p.at("tls").is_number() && p.at("tls").get<double>() == 1));
    if (tls) {
        e["tls"] = true;
        p.copy(e, "sni", "servername");
        p.copy(e, "skip-cert-verify");
    }
    const std::string network = p.word("network", "tcp");
    if (network == "ws") {
        webSocketTransport(e, p, "ws-path", "ws-host");
    } else if (network == "grpc") {
        grpcTransport(e, p, "grpc-serviceName");
    } else if (network == "http") {
        httpTransport(e, p, "http-path", "http-host");
    } else if (network == "tcp" && p.equals("tcp-header-type", "http")) {
        httpTransport(e, p, "tcp-header-path", "tcp-header-host");
    }
}

// WebSocket or gRPC transport of Trojan and VLESS.
void sharedTransport(Json& e, const Params& p)
{
    const std::string network = p.word("network", p.word("type", "tcp").c_str());
    if (network == "ws")
        webSocketTransport(e, p, "path", "host");
    else if (network == "grpc")
        grpcTransport(e, p, "serviceName");
}

void vless(Json& e, const ProxyNode& node, const Params& p)
{
    e["uuid"] = utf8(node.uuid());
    e["udp"] = true;
    if (std::string flow = p.word("flow"); !flow.empty())
        e["flow"] = std::move(flow);
    const std::string security = p.word("security");
    if (security == "tls" || p.isTrue("tls")) {
        e["tls"] = true;
        p.copy(e, "sni", "servername");
        if (std::string fp = p.word("fp"); !fp.empty())
            e["client-fingerprint"] = std::move(fp);
        p.copy(e, "skip-cert-verify");
    } else if (security == "reality") {
        e["tls"] = true;
        Json opts = Json::object();
        p.copy(opts, "pbk", "public-key");
        p.copy(opts, "sid", "short-id");
        putOptions(e, "reality-opts", std::move(opts));
        p.copy(e, "sni", "servername");
        if (std::string fp = p.word("fp"); !fp.empty())
            e["client-fingerprint"] = std::move(fp);
    }
    sharedTransport(e, p);
    const std::string network = p.word("network", "tcp");
    if (network == "tcp" && p.equals("tcp-header-type", "http"))
        httpTransport(e, p, "tcp-header-path", "tcp-header-host");
    if (std::string encryption = p.word("encryption"); !encryption.empty())
        e["encryption"] = std::move(encryption);
}

void trojan(Json& e, const ProxyNode& node, const Params& p)
{
    e["password"] = utf8(node.uuid());
    e["udp"] = true;
    p.copy(e, "sni");
    p.copy(e, "skip-cert-verify");
    sharedTransport(e, p);
}

void ports(Json& e, const Params& p)
{
    if (p.has("mport")) {
        e["ports"] = p.at("mport");
        e["mport"] = p.at("mport");
    }
}

void hysteria(Json& e, const ProxyNode& node, const Params& p)
{
    e["auth-str"] = utf8(node.uuid());
    e["protocol"] = p.word("protocol", "udp");
    e["up"] = numberFromDigits(p.valueOr("up", "50 Mbps"));
    e["down"] = numberFromDigits(p.valueOr("down", "100 Mbps"));
    e["udp"] = true;
    for (const char* key : {"sni", "skip-cert-verify", "obfs"})
        p.copy(e, key);
    ports(e, p);
}

void hysteria2(Json& e, const ProxyNode& node, const Params& p)
{
    e["password"] = utf8(node.uuid());
    e["udp"] = true;
    p.copy(e, "sni");
    p.copy(e, "skip-cert-verify");
    if (p.has("obfs"))
        e["obfs"] = p.word("obfs");  // the kind of obfuscation ("salamander"), a word of the core
    p.copy(e, "obfs-password");
    ports(e, p);
}

void tuic(Json& e, const ProxyNode& node, const Params& p)
{
    e["uuid"] = utf8(node.uuid());
    e["password"] = p.valueOr("password", utf8(node.uuid()));
    e["alpn"] = Json::array({"h3"});
    e["udp-relay-mode"] = p.word("udp_relay_mode", "native");
    e["congestion-controller"] = p.word("congestion_control", "bbr");
    p.copy(e, "sni");
    p.copy(e, "skip-cert-verify");
    if (p.isTrue("disable_sni"))
        e["disable-sni"] = true;
    if (p.isTrue("zero_rtt_handshake") || p.isTrue("reduce_rtt"))
        e["reduce-rtt"] = true;
}

void anytls(Json& e, const ProxyNode& node, const Params& p)
{
    e["password"] = utf8(node.uuid());
    e["client-fingerprint"] = p.word("fp", "chrome");
    e["udp"] = true;
    e["alpn"] = Json::array({"h2", "http/1.1"});
    p.copy(e, "sni");
    p.copy(e, "skip-cert-verify");
}

}  // namespace

nlohmann::ordered_json ClashConfigService::proxyFromNode(const ProxyNode& node)
{
    return proxyFromNode(node, utf8(node.name()));
}

nlohmann::ordered_json ClashConfigService::proxyFromNode(const ProxyNode& node, std::string name)
{
    // A node of a Clash document keeps its entry whole; only the name is the node's.
    if (node.clashEntry().is_object()) {
        Json e = node.clashEntry();
        e["name"] = std::move(name);
        return e;
    }
    const std::string type = lowerText(node.type());
    const Params p(node.additionalParams());
    Json e = Json::object();
    e.get_ref<Json::object_t&>().reserve(16);  // room for the longest entry, so that filling it moves nothing
    e["name"] = std::move(name);
    const auto start = [&](const char* written) {
        e["type"] = written;
        e["server"] = utf8(node.server());
        e["port"] = node.port();
    };
    if (type == "ss" || type == "shadowsocks") {
        start("ss");
        shadowsocks(e, node, p);
    } else if (type == "vmess") {
        start("vmess");
        vmess(e, node, p);
    } else if (type == "vless") {
        start("vless");
        vless(e, node, p);
    } else if (type == "trojan") {
        start("trojan");
        trojan(e, node, p);
    } else if (type == "hysteria") {
        start("hysteria");
        hysteria(e, node, p);
    } else if (type == "hysteria2" || type == "hy2") {
        start("hysteria2");
        hysteria2(e, node, p);
    } else if (type == "tuic") {
        start("tuic");
        tuic(e, node, p);
    } else if (type == "anytls") {
        start("anytls");
        anytls(e, node, p);
    } else {
        logLine(u"ClashConfigService", QStringLiteral("未知协议类型: %1").arg(QString::fromStdString(type)));
        start("ss");
        shadowsocks(e, node, p);
    }
    return e;
}

}  // namespace app
