#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>
#include <string>

namespace app {

struct PreProxyNode;

// The fixed configuration texts around the pre-proxy: a pre-proxy node as a proxy entry of the core
// configuration, that entry as the lines of one YAML list item, and the pre-proxy configuration
// itself (one proxy, global mode, loopback only).
class PreProxyConfigText {
public:
    using Json = nlohmann::ordered_json;

    // "name", "type", "server", "port", "udp", the node's extra fields, then "cipher", "password"
    // and "uuid" when set. The caller sets "name" afterwards.
    static Json nodeToProxyMap(const PreProxyNode& node);

    // The entry as the lines of one list item that continues a "  - " already written: the first
    // key without lead, the others after four blanks, nested maps at six blanks and beyond; keys and
    // values through the one safe scalar writer. No line break at the end.
    static std::string inlineYamlWriter(const Json& entry);

    // The pre-proxy configuration for the current node (the first configured node when there is
    // none); none when no node is configured.
    static std::optional<QString> buildConfig(const QList<PreProxyNode>& nodes,
                                              const std::optional<PreProxyNode>& currentNode, int mixedPort);

    // The minimal configuration of the silent core start: the same text for the given node under
    // its own heading, with the product's group beside GLOBAL and without a fake-IP range.
    static QString minimalConfig(const PreProxyNode& node, int mixedPort);

    // The two public plain-DNS resolvers outside mainland China of the fixed texts.
    static constexpr const char* kResolverA = "8.8.8.8";
    static constexpr const char* kResolverB = "1.1.1.1";
};

}  // namespace app
