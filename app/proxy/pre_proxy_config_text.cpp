/*
 * Turns one pre-proxy node into the complete YAML text of a core configuration. Both public
 * builders add one to the mixed port and hand a heading and two switches to fixedText, which maps
 * the node to an ordered JSON entry, renames it and has inlineYamlWriter print it as the single
 * item under proxies. Keys come out in the order they were inserted, because ordered_json keeps
 * that order. The text goes back to the caller; no file is written here.
 */
#include "proxy/pre_proxy_config_text.h"

#include "config/pre_proxy_config.h"
#include "log/log.h"
#include "proxy/yaml_scalar.h"

#include <vector>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// Appends the map line by line and calls itself with two more blanks for a nested map. With indent
// 6, a map of path and headers, where headers holds Host, puts path and headers at six blanks and
// Host at eight.
void writeNested(std::string& out, const Json& map, int indent)
{
    const std::string blanks(static_cast<size_t>(indent), ' ');
    for (const auto& [key, value] : map.items()) {
        // A null value drops the key as well, so the core sees the field as absent.
        if (value.is_null())
            continue;
        // An empty map or list has no lines to put below its key, so it falls to the last branch
        // and stays on the key's own line.
        if (value.is_object() && !value.empty()) {
            out += blanks + yaml::key(key) + ":\n";
            writeNested(out, value, indent + 2);
        } else if (value.is_array() && !value.empty()) {
            // List items go through the scalar writer one by one; there is no recursion into them.
            out += blanks + yaml::key(key) + ":\n";
            for (const auto& item : value)
                out += blanks + "  - " + yaml::scalar(item) + "\n";
        } else {
            out += blanks + yaml::key(key) + ": " + yaml::scalar(value) + "\n";
        }
    }
}

}  // namespace

nlohmann::ordered_json PreProxyConfigText::nodeToProxyMap(const PreProxyNode& node)
{
    Json entry = Json::object();
    entry["name"] = node.name.toStdString();
    entry["type"] = node.type.toStdString();
    entry["server"] = node.server.toStdString();
    entry["port"] = node.port;
    entry["udp"] = node.udp;
    // Keys that extra fields may not set, including the optional ones written further down.
    static const char* const fixed[] = {"name", "type", "server", "port", "udp", "cipher", "password", "uuid",
                                        "dialer-proxy"};
    // Any other JSON kind is skipped, since iterating a list would yield its indexes as keys.
    if (node.extra.is_object()) {
        for (const auto& [key, value] : node.extra.items()) {
            bool isFixed = false;
            for (const char* k : fixed)
                isFixed = isFixed || key == k;
            // Without this test an extra "port" would overwrite the node's own port. An extra
            // "cipher" is dropped too, even when the node has no cipher set.
            if (!isFixed)
                entry[key] = value;
        }
    }
    // An unset optional leaves its key out entirely instead of writing an empty value.
    if (node.cipher)
        entry["cipher"] = node.cipher->toStdString();
    if (node.password)
        entry["password"] = node.password->toStdString();
    if (node.uuid)
        entry["uuid"] = node.uuid->toStdString();
    return entry;
}

std::string PreProxyConfigText::inlineYamlWriter(const Json& entry)
{
    std::string out;
    bool first = true;
    for (const auto& [key, value] : entry.items()) {
        if (value.is_null())
            continue;
        // The first key continues a line that already holds the item's dash; four blanks align the
        // later keys under it. The flag is cleared after the null test, so a skipped null in front
        // does not use up the first place.
        const std::string lead = first ? "" : "    ";
        first = false;
        if (value.is_object() && !value.empty()) {
            out += lead + yaml::key(key) + ":\n";
            // Six blanks are two deeper than the keys of the entry itself, which makes the nested
            // map a child of its key.
            writeNested(out, value, 6);
        } else if (value.is_array() && !value.empty()) {
            out += lead + yaml::key(key) + ":\n";
            for (const auto& item : value)
                out += "      - " + yaml::scalar(item) + "\n";
        } else {
            out += lead + yaml::key(key) + ": " + yaml::scalar(value) + "\n";
        }
    }
    // The caller adds the line break itself. The test for empty text guards back(), which must not
    // be called on an empty string.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

namespace {

// The text shared by the pre-proxy configuration and the minimal configuration of the silent core
// start: one proxy named "PreProxy" on the loopback-only mixed port, global mode, every request to
// GLOBAL. The minimal configuration also carries the product's own group, so that a client that
// looks for it finds one.
struct FixedTextShape {
    // Written as given, so each line brings its own comment sign.
    std::vector<std::string> heading;
    // When false the range line is left out and the choice of range stays with the core.
    bool fakeIpRange = true;
    bool productGroup = false;
};

std::string fixedText(const FixedTextShape& shape, const PreProxyNode& node, int port)
{
    Json entry = PreProxyConfigText::nodeToProxyMap(node);
    // Both groups refer to the proxy by this name, whatever the node is called. Assigning to an
    // existing key keeps its place, so the name stays the first key of the item.
    entry["name"] = "PreProxy";

    std::string text;
    for (const std::string& line : shape.heading)
        text += line + "\n";
    text += "\n";
    text += "mixed-port: " + std::to_string(port) + "\n";
    text += "allow-lan: false\n";
    text += "mode: global\n";
    text += "log-level: info\n";
    text += "\n";
    text += "dns:\n";
    text += "  enable: true\n";
    // The resolver answers the core only: never on the other interfaces of the machine.
    text += "  listen: 127.0.0.1:1053\n";
    text += "  enhanced-mode: fake-ip\n";
    if (shape.fakeIpRange)
        text += "  fake-ip-range: 198.18.0.1/16\n";
    text += "  nameserver:\n";
    text += std::string("    - ") + PreProxyConfigText::kResolverA + "\n";
    text += std::string("    - ") + PreProxyConfigText::kResolverB + "\n";
    text += "\n";
    text += "proxies:\n";
    text += "  - " + PreProxyConfigText::inlineYamlWriter(entry) + "\n";
    text += "\n";
    text += "proxy-groups:\n";
    text += "  - name: GLOBAL\n";
    text += "    type: select\n";
    text += "    proxies:\n";
    text += "      - PreProxy\n";
    text += "      - DIRECT\n";
    text += "\n";
    if (shape.productGroup) {
        text += "  - name: Vemra\n";
        text += "    type: select\n";
        text += "    proxies:\n";
        text += "      - PreProxy\n";
        text += "      - DIRECT\n";
        text += "\n";
    }
    text += "rules:\n";
    text += "  - MATCH,GLOBAL\n";
    return text;
}

}  // namespace

std::optional<QString> PreProxyConfigText::buildConfig(const QList<PreProxyNode>& nodes,
                                                       const std::optional<PreProxyNode>& currentNode, int mixedPort)
{
    if (nodes.isEmpty()) {
        logLine(u"PreProxyService", QStringLiteral("⚠️ 无前置代理节点"));
        return std::nullopt;
    }
    // A reference to one of the arguments, not a copy; it is valid for the length of this call.
    const PreProxyNode& node = currentNode ? *currentNode : nodes.first();
    // The pre-proxy listens right above the mixed port: a mixed port of 7890 gives 7891.
    const int port = mixedPort + 1;
    logLine(u"PreProxyService",
            QStringLiteral("📝 生成配置，节点: %1://%2:%3").arg(node.type, node.server).arg(node.port));
    logLine(u"PreProxyService", QStringLiteral("📝 端口: %1").arg(port));
    return QString::fromStdString(fixedText({{"# 前置代理配置 - 桌面 HTTP 代理模式"}, true, false}, node, port));
}

// The node comes from the caller, so unlike buildConfig there is no empty case and a text is
// returned on each call.
QString PreProxyConfigText::minimalConfig(const PreProxyNode& node, int mixedPort)
{
    return QString::fromStdString(fixedText(
        {{"# 最小配置 - 仅包含前置代理节点", "# 用于在无用户订阅时启动内核"}, false, true}, node, mixedPort + 1));
}

}  // namespace app
