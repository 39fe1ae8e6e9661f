#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <string>
#include <string_view>

namespace app {

class ProxyNode;

// How long the texts of one proxy node may be, and what a Clash entry may hold to be written. A
// subscription comes from outside: a name or path of megabytes would be copied into the node list,
// the tray, the log and the core's configuration, and held there while connected. Every node passes
// here before it is kept: share links in SubscriptionService::parseDocument, Clash entries of both
// roads in SubscriptionService::acceptClashEntry.
//
// A name past its bound is cut and ends with "…" (the node still works); a node with any other text
// past its bound cannot be what the panel meant, and is left out with the reason.
class NodeTextBounds
{
public:
    // Characters (UTF-16 units) of a node's name, "…" included.
    static constexpr qsizetype kMaxNameChars = 200;
    // UTF-8 bytes of every other text: server, credentials, cipher, path, Host, SNI, service name,
    // keys, certificates and every text of a Clash entry, its keys included.
    static constexpr size_t kMaxTextBytes = 8 * 1024;
    // UTF-8 bytes of all keys and texts of one Clash entry together.
    static constexpr size_t kMaxEntryBytes = 64 * 1024;

    // The name, cut to kMaxNameChars with "…" at the end when it is longer.
    static QString boundedName(const QString& name);
    // The same for a UTF-8 name.
    static std::string boundedName(std::string name);

    // Why a share-link node cannot be kept: its first text (other than the name) past its bound,
    // named by its field; empty when every text is within its bound.
    static QString checkTexts(const ProxyNode& node);

    // Makes a Clash entry of the given type (lower-cased) fit to be written, or gives why it cannot
    // be: a key whose value is null is left out (the core reads null as "not set" but refuses the
    // empty text it would be written as), also inside nested maps and lists; a VMess entry gets an
    // integer "alterId" (0 when missing or null, the number of a text of digits) and is refused for
    // any other alterId; the name is cut as boundedName does; a key or text past kMaxTextBytes, or
    // an entry past kMaxEntryBytes, refuses the entry. Empty when the entry is fit.
    static QString fitClashEntry(nlohmann::ordered_json& entry, std::string_view type);

    // A VMess alterId as the core takes it: a non-negative integer up to 65535, or a text of such
    // digits with blanks around it; 0 for null, absent or an empty text; none for anything else.
    static std::optional<int> alterId(const nlohmann::ordered_json* value);
};

}  // namespace app
