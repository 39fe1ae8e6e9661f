/*
 * Builds the two forms of a subscription, with the overloads that take no time reading Clock and
 * passing it to those that do, and writes an instance as JSON.
 */
#include "proxy/subscription.h"

#include "platform/clock.h"

namespace app {

Subscription::Subscription()
    : Subscription(empty())
{
}

Subscription::Subscription(QString id, QString name, QList<ProxyNode> nodes, QDateTime expireDate,
                           qint64 trafficUsed, qint64 trafficLimit, bool isActive)
    : _id(std::move(id))
    , _name(std::move(name))
    , _nodes(std::move(nodes))
    , _expireDate(std::move(expireDate))
    , _trafficUsed(trafficUsed)
    , _trafficLimit(trafficLimit)
    , _isActive(isActive)
{
}

Subscription Subscription::real(QList<ProxyNode> nodes)
{
    return real(std::move(nodes), Clock::instance().now());
}

Subscription Subscription::empty()
{
    return empty(Clock::instance().now());
}

Subscription Subscription::real(QList<ProxyNode> nodes, const QDateTime& now)
{
    // Tested before the list is moved away below; an empty list gives an inactive subscription
    // with a traffic limit of 0.
    if (nodes.isEmpty())
        return empty(now);
    const QDateTime local = now.toLocalTime();
    // 30 * 24 * 3600 is 2,592,000 seconds of elapsed time, so the local hour can shift when
    // daylight saving changes in between.
    return Subscription(QStringLiteral("sub_real"), QStringLiteral("我的订阅"), std::move(nodes),
                        local.addSecs(30LL * 24 * 3600), 0, 100000000000LL, true);
}

Subscription Subscription::empty(const QDateTime& now)
{
    return Subscription(QStringLiteral("sub_empty"), QStringLiteral("暂无订阅"), {}, now.toLocalTime(), 0, 0,
                        false);
}

nlohmann::ordered_json Subscription::toJson() const
{
    nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
    for (const ProxyNode& node : _nodes)
        nodes.push_back(node.toJson());
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = _id.toStdString();
    json["name"] = _name.toStdString();
    json["nodes"] = std::move(nodes);
    // The public constructor accepts a date in any time zone and the text names none, so it is
    // converted to local time first.
    json["expireDate"] = _expireDate.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    json["trafficUsed"] = _trafficUsed;
    json["trafficLimit"] = _trafficLimit;
    json["isActive"] = _isActive;
    return json;
}

}  // namespace app
