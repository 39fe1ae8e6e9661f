/*
 * Turns YAML text into a checked CoreConfig, stopping at the first failed check. parse() goes
 * through the scalar settings, then proxies, rule provider names, groups and rules, in that order,
 * because the later sections refer to names gathered before them. A failed check throws through
 * reject(), and one handler at the end of parse() turns the exception into the error text and an
 * empty configuration. Afterwards knows() and group() look names up in the result, and the pointer
 * from group() lets a caller change a group's current choice.
 */
#include "fake_core_config.h"

#include <yaml-cpp/yaml.h>

#include <QSet>

#include <stdexcept>

namespace fakecore {

namespace {

// Names that need no declaration. knows() leaves them out, so reference checks ask both, and no
// proxy or group may take one of them.
const QStringList kBuiltIns = {QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
                               QStringLiteral("PASS"), QStringLiteral("COMPATIBLE")};
const QStringList kGroupTypes = {QStringLiteral("select"), QStringLiteral("url-test"), QStringLiteral("fallback"),
                                 QStringLiteral("load-balance"), QStringLiteral("relay")};

// Missing, null, list and map nodes give an empty string, so callers need one test for absent and
// unusable values. A number comes back as its written text.
QString text(const YAML::Node& node)
{
    return node && node.IsScalar() ? QString::fromStdString(node.as<std::string>()) : QString();
}

[[noreturn]] void reject(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// The target of one rule text, or nothing for rules without one (SUB-RULE).
std::optional<QString> ruleTarget(const QString& rule, QString* ruleSet)
{
    const QString type = rule.section(QLatin1Char(','), 0, 0).trimmed().toUpper();
    // Logic rules carry commas inside their parentheses, so their target is found by counting
    // depth, not by splitting.
    if (type == QLatin1String("AND") || type == QLatin1String("OR") || type == QLatin1String("NOT")) {
        const qsizetype open = rule.indexOf(QLatin1Char('('));
        if (open < 0)
            return QString();
        int depth = 0;
        // For "AND,((DOMAIN,a.com),(NETWORK,udp)),DIRECT" the depth runs 1, 2, 1, 2, 1, 0; the
        // remainder is ",DIRECT", whose field 1 is the target.
        for (qsizetype i = open; i < rule.size(); ++i) {
            if (rule.at(i) == QLatin1Char('('))
                ++depth;
            else if (rule.at(i) == QLatin1Char(')') && --depth == 0)
                return rule.mid(i + 1).section(QLatin1Char(','), 1, 1).trimmed();
        }
        // Unbalanced parentheses give an empty target, which parse() rejects; nullopt, by
        // contrast, skips the target check.
        return QString();
    }
    const QStringList parts = rule.split(QLatin1Char(','));
    if (type == QLatin1String("SUB-RULE"))
        return std::nullopt;
    // There is no match value here, so the target sits one field earlier: "MATCH,Proxy" gives
    // "Proxy".
    if (type == QLatin1String("MATCH") || type == QLatin1String("FINAL"))
        return parts.size() >= 2 ? parts.at(1).trimmed() : QString();
    if (parts.size() < 3)
        return QString();
    if (type == QLatin1String("RULE-SET"))
        *ruleSet = parts.at(1).trimmed();
    return parts.at(2).trimmed();
}

}  // namespace

// The pointer goes into the groups list and holds only until that list changes or the
// configuration is replaced.
Group* CoreConfig::group(const QString& name)
{
    for (Group& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

// Proxies and groups share one set of names. While parse() is still filling the lists, this sees
// just the entries added so far.
bool CoreConfig::knows(const QString& name) const
{
    if (proxies.contains(name))
        return true;
    for (const Group& g : groups)
        if (g.name == name)
            return true;
    return false;
}

// error must not be null: it is cleared on success and filled on failure, and that is how a caller
// tells the two apart.
CoreConfig CoreConfig::parse(const QByteArray& yaml, QString* error)
{
    CoreConfig config;
    try {
        YAML::Node root;
        // The inner try puts "yaml: " before the parser's own errors; reject() then throws on to
        // the outer handler.
        try {
            root = YAML::Load(yaml.toStdString());
        } catch (const YAML::Exception& e) {
            reject(QStringLiteral("yaml: ") + QString::fromStdString(e.what()));
        }
        if (!root.IsMap())
            reject(QStringLiteral("configuration is not a mapping"));

        if (const YAML::Node mode = root["mode"]) {
            config.mode = text(mode).toLower();
            if (!QStringList{QStringLiteral("rule"), QStringLiteral("global"), QStringLiteral("direct")}.contains(config.mode))
                reject(QStringLiteral("invalid mode: ") + text(mode));
        }
        if (const YAML::Node port = root["mixed-port"]) {
            bool ok = false;
            // Port 0 passes, but a key without a value fails, since toInt() cannot read an empty
            // text.
            config.mixedPort = text(port).toInt(&ok);
            if (!ok || config.mixedPort < 0 || config.mixedPort > 65535)
                reject(QStringLiteral("invalid mixed-port: ") + text(port));
        }
        if (const YAML::Node lan = root["allow-lan"])
            config.allowLan = text(lan) == QLatin1String("true");
        if (const YAML::Node controller = root["external-controller"]) {
            const QString address = text(controller);
            const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            config.controllerPort = colon >= 0 ? address.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || config.controllerPort <= 0 || config.controllerPort > 65535)
                reject(QStringLiteral("invalid external-controller: ") + address);
            config.controllerHost = address.left(colon);
        }
        config.secret = text(root["secret"]);

        // A key with nothing after it is null and counts as an absent list.
        if (const YAML::Node proxies = root["proxies"]; proxies && !proxies.IsNull()) {
            if (!proxies.IsSequence())
                reject(QStringLiteral("proxies is not a list"));
            int index = 0;
            for (const YAML::Node& proxy : proxies) {
                if (!proxy.IsMap())
                    reject(QStringLiteral("proxy %1: not a mapping").arg(index));
                const QString name = text(proxy["name"]);
                if (name.isEmpty())
                    reject(QStringLiteral("proxy %1: missing name").arg(index));
                for (const char* key : {"type", "server", "port"})
                    if (text(proxy[key]).isEmpty())
                        reject(QStringLiteral("proxy %1: missing %2").arg(name, QLatin1String(key)));
                if (config.proxies.contains(name) || kBuiltIns.contains(name))
                    reject(QStringLiteral("proxy %1 is duplicated").arg(name));
                config.proxies << name;
                ++index;
            }
        }

        // Only the names matter: they are what RULE-SET rules are checked against below.
        QSet<QString> providers;
        if (const YAML::Node ruleProviders = root["rule-providers"]; ruleProviders && ruleProviders.IsMap())
            for (const auto& entry : ruleProviders)
                providers.insert(QString::fromStdString(entry.first.as<std::string>()));

        if (const YAML::Node groups = root["proxy-groups"]; groups && !groups.IsNull()) {
            if (!groups.IsSequence())
                reject(QStringLiteral("proxy-groups is not a list"));
            int index = 0;
            for (const YAML::Node& node : groups) {
                if (!node.IsMap())
                    reject(QStringLiteral("proxy group[%1]: not a mapping").arg(index));
                Group group;
                group.name = text(node["name"]);
                group.type = text(node["type"]);
                if (group.name.isEmpty())
                    reject(QStringLiteral("proxy group[%1]: missing name").arg(index));
                if (!kGroupTypes.contains(group.type))
                    reject(QStringLiteral("proxy group[%1] %2: unsupported type %3").arg(index).arg(group.name, group.type));
                // The group is not in the list yet, so knows() finds only proxies and earlier
                // groups, never the group itself.
                if (config.knows(group.name) || kBuiltIns.contains(group.name))
                    reject(QStringLiteral("proxy group[%1] %2: name is duplicated").arg(index).arg(group.name));
                if (const YAML::Node members = node["proxies"]; members && members.IsSequence())
                    for (const YAML::Node& member : members)
                        group.members << text(member);
                // A group fed from one of these sources may list no members; its current choice
                // then stays empty.
                const bool hasSources = node["use"] || node["include-all"] || node["include-all-proxies"];
                if (group.members.isEmpty() && !hasSources)
                    reject(QStringLiteral("proxy group[%1] %2: `use` or `proxies` missing").arg(index).arg(group.name));
                group.now = group.members.value(0);
                config.groups << group;
                ++index;
            }
            // Members are checked in a second pass because a group may name one that is declared
            // after it.
            index = 0;
            for (const Group& group : config.groups) {
                for (const QString& member : group.members)
                    if (!config.knows(member) && !kBuiltIns.contains(member))
                        reject(QStringLiteral("proxy group[%1] %2: proxy '%3' not found").arg(index).arg(group.name, member));
                ++index;
            }
        }

        if (const YAML::Node rules = root["rules"]; rules && !rules.IsNull()) {
            if (!rules.IsSequence())
                reject(QStringLiteral("rules is not a list"));
            int index = 0;
            for (const YAML::Node& node : rules) {
                const QString rule = text(node);
                QString ruleSet;
                const std::optional<QString> target = ruleTarget(rule, &ruleSet);
                if (target && target->isEmpty())
                    reject(QStringLiteral("rules[%1] [%2] error: format invalid").arg(index).arg(rule));
                if (!ruleSet.isEmpty() && !providers.contains(ruleSet))
                    reject(QStringLiteral("rules[%1] [%2] error: rule set [%3] not found").arg(index).arg(rule, ruleSet));
                // GLOBAL is accepted as a rule target although it is neither declared nor among
                // the built-ins.
                if (target && !config.knows(*target) && !kBuiltIns.contains(*target) && *target != QLatin1String("GLOBAL"))
                    reject(QStringLiteral("rules[%1] [%2] error: proxy [%3] not found").arg(index).arg(rule, *target));
                ++index;
            }
        }
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        // A fresh object, so that no half-filled configuration gets out.
        return CoreConfig();
    }
    error->clear();
    return config;
}

}  // namespace fakecore
