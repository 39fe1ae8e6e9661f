#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace app {

// One proxy server of the user's subscription. An immutable value: every field is given when the
// node is made. Nodes are looked up by name everywhere; whole records are never compared.
class ProxyNode
{
public:
    ProxyNode() = default;
    ProxyNode(QString id, QString name, QString type, QString server, int port, QString uuid,
              QString cipher, nlohmann::ordered_json additionalParams = nlohmann::ordered_json::object(),
              nlohmann::ordered_json clashEntry = nullptr);
    ProxyNode(const ProxyNode&) = default;
    ProxyNode(ProxyNode&&) noexcept = default;
    ProxyNode& operator=(const ProxyNode&) = default;
    ProxyNode& operator=(ProxyNode&&) noexcept = default;
    ~ProxyNode();

    // Position among the nodes accepted from one document, "0", "1", ...
    const QString& id() const { return _id; }
    // Display name and the proxy's name in the core configuration.
    const QString& name() const { return _name; }
    // Protocol word: from share links one of ss, vmess, vless, trojan, hysteria2, hysteria, tuic,
    // anytls; from YAML documents the document's own type, lower-cased.
    const QString& type() const { return _type; }
    const QString& server() const { return _server; }
    int port() const { return _port; }
    // The credential: user id (vmess, vless, tuic), password (ss, trojan, hysteria2, anytls) or
    // the auth text (hysteria).
    const QString& uuid() const { return _uuid; }
    // Shadowsocks method or VMess security; "" for the other share-link types.
    const QString& cipher() const { return _cipher; }
    // Protocol options (texts, booleans, integers) in the order the parser entered them.
    const nlohmann::ordered_json& additionalParams() const { return _additionalParams; }

    // The whole proxy entry when the node comes from a Clash YAML document (every key as the document
    // gave it, nested maps included); null for share links. The configuration writes it as it is.
    const nlohmann::ordered_json& clashEntry() const { return _clashEntry; }

    // {"id", "name", "type", "server", "port", "uuid", "cipher", "additionalParams"} in this order.
    nlohmann::ordered_json toJson() const;

private:
    QString _id;
    QString _name;
    QString _type;
    QString _server;
    int _port = 0;
    QString _uuid;
    QString _cipher;
    nlohmann::ordered_json _additionalParams = nlohmann::ordered_json::object();
    nlohmann::ordered_json _clashEntry;
};

}  // namespace app
