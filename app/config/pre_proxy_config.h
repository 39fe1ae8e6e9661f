#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One pre-proxy server, in the form of the proxy core's own proxy entries.
struct PreProxyNode {
    QString name;
    QString type = QStringLiteral("ss");
    QString server;
    int port = 0;
    std::optional<QString> cipher;
    std::optional<QString> password;
    std::optional<QString> uuid;
    bool udp = true;
    // Every other key of the node object with its value, in the object's order ("dialer-proxy" is
    // never kept: a pre-proxy node does not chain through another proxy).
    Json extra = Json::object();

    static const QStringList& knownKeys();

    // Given an object; a value of a wrong type raises.
    static PreProxyNode fromJson(const Json& object);
    // A node written as one flow-map text ("{name: a, type: ss, server: h, port: 443}"); any error
    // gives no node.
    static std::optional<PreProxyNode> fromText(const QString& text);
    // A non-empty server and a port of at least 1.
    bool isUsable() const { return !server.isEmpty() && port >= 1; }
    Json toJson() const;
};

// "preProxy": the pre-proxy through which the client's own panel requests can travel.
struct PreProxyConfig {
    bool enabled = false;
    bool forced = false;
    QList<PreProxyNode> nodes;

    // Absent or null gives the default; any value but an object raises. Bad nodes are dropped.
    static PreProxyConfig fromJson(const Json& value);
    static QList<PreProxyNode> readNodes(const Json& value);
    Json toJson() const;
};

}  // namespace app
