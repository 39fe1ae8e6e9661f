#pragma once

#include "proxy/proxy_node.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>

namespace app {

// The list of nodes the client works with. Only two forms are ever made: the real subscription
// (at least one node) and the empty one. Their expiry and traffic values are fixed placeholders;
// the user's real plan, traffic and expiry come from the panel.
class Subscription
{
public:
    // The empty subscription, made now.
    Subscription();
    Subscription(QString id, QString name, QList<ProxyNode> nodes, QDateTime expireDate,
                 qint64 trafficUsed, qint64 trafficLimit, bool isActive);

    // "sub_real" with the nodes, expiring 30 days after now (the process clock's time unless
    // given); the empty subscription when there are no nodes, since a real subscription always
    // holds at least one.
    static Subscription real(QList<ProxyNode> nodes);
    static Subscription real(QList<ProxyNode> nodes, const QDateTime& now);
    // "sub_empty", expiring now.
    static Subscription empty();
    static Subscription empty(const QDateTime& now);

    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    const QList<ProxyNode>& nodes() const { return _nodes; }
    const QDateTime& expireDate() const { return _expireDate; }
    qint64 trafficUsed() const { return _trafficUsed; }
    qint64 trafficLimit() const { return _trafficLimit; }
    bool isActive() const { return _isActive; }

    // {"id", "name", "nodes", "expireDate", "trafficUsed", "trafficLimit", "isActive"} in this order;
    // expireDate as local ISO 8601 with milliseconds and no zone ("2025-03-01T08:05:09.123").
    nlohmann::ordered_json toJson() const;

private:
    QString _id;
    QString _name;
    QList<ProxyNode> _nodes;
    QDateTime _expireDate;
    qint64 _trafficUsed = 0;
    qint64 _trafficLimit = 0;
    bool _isActive = false;
};

}  // namespace app
