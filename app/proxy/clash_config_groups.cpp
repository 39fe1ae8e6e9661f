/*
 * Turns template parts into groups and rules the core can load: it expands groups to node names,
 * rewrites rule targets, merges a remote template into a base and puts the product's name in for
 * the placeholder. filterProxyGroups expands first and then removes groups that lead nowhere,
 * working on string views into the caller's names and a local deque. rewriteRuleTarget and
 * putInProductName look for a rule's target from the end, before a trailing option, while
 * normalizeRemoteRule looks at the third field. In a generation the groups are filtered while they
 * still carry the placeholder, and the product's name goes in afterwards.
 */
#include "proxy/clash_config_service.h"

#include "log/log.h"
#include "proxy/name_pattern.h"

#include <deque>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// The text form of a member or a name: a string as it is, a number or boolean as YAML wrote it.
std::string asText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    // Null becomes empty text; dump would give the word "null". A number such as 123 goes on to
    // dump and comes out as "123", where get would throw.
    if (value.is_null())
        return {};
    return value.dump();
}

// At least one character has to stand between the slashes: "/a/" is a pattern, "//" is an ordinary
// member.
bool isPatternMember(const std::string& member)
{
    return member.size() >= 3 && member.front() == '/' && member.back() == '/';
}

// Cuts spaces and tabs at both ends, not line breaks. Text of blanks alone gives empty text.
std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Changes ASCII letters only and needs no locale, so the bytes of other UTF-8 characters pass
// through untouched.
std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at once each time and
// the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

nlohmann::ordered_json ClashConfigService::filterProxyGroups(const Json& groups,
                                                             const std::vector<std::string>& nodeNames)
{
    return filterProxyGroups(groups, nodeNames, false);
}

// With namesUnique the caller promises that nodeNames holds no repeats, which saves building the
// set to find out. If the promise is false, a repeated name can get into a group twice.
nlohmann::ordered_json ClashConfigService::filterProxyGroups(const Json& groups, const std::vector<std::string>& nodeNames,
                                                             bool namesUnique)
{
    if (!groups.is_array())
        return Json::array();
    // Members are views of the node names or of texts kept in `literals`; nothing is copied until the
    // result is built. The set of node names is made only when a member that is not known to be a node
    // has to be looked up, or to learn whether the names repeat.
    std::optional<std::unordered_set<std::string_view>> nodeSetStore;
    const auto nodeSet = [&]() -> const std::unordered_set<std::string_view>& {
        if (!nodeSetStore)
            nodeSetStore.emplace(nodeNames.begin(), nodeNames.end());
        return *nodeSetStore;
    };
    // The set is as large as the list just when no name repeats: A, B, A gives 2 against 3.
    const auto unique = [&] { return namesUnique || nodeSet().size() == nodeNames.size(); };
    // Names that a member may refer to besides the nodes. Groups join during the first pass and
    // leave again when the second pass drops them.
    std::unordered_set<std::string_view> known = {"DIRECT", "REJECT", "PASS"};
    // A deque, because emplace_back leaves the existing elements where they are. The views in
    // `known` and in the members point into these strings; a growing vector would move them and
    // leave the views dangling.
    std::deque<std::string> literals;
    QStringList qtNames;  // made once, only when a pattern needs it
    const auto nodeNamesForPatterns = [&]() -> const QStringList& {
        if (qtNames.isEmpty() && !nodeNames.empty()) {
            qtNames.reserve(static_cast<qsizetype>(nodeNames.size()));
            for (const auto& n : nodeNames)
                qtNames << QString::fromStdString(n);
        }
        return qtNames;
    };
    std::vector<std::optional<std::string>> foldedNodeNames;  // for the word search of plain patterns
    const auto foldedNames = [&]() -> const std::vector<std::optional<std::string>>& {
        if (foldedNodeNames.empty() && !nodeNames.empty()) {
            foldedNodeNames.reserve(nodeNames.size());
            for (const auto& n : nodeNames)
                foldedNodeNames.push_back(NamePattern::fold(n));
        }
        return foldedNodeNames;
    };
    const auto isBuiltin = [](std::string_view m) { return m == "DIRECT" || m == "REJECT"; };

    // A member, and whether it is known to be one of the node names (taken from them).
    struct Member {
        std::string_view text;
        bool node;
    };
    // Holds pointers and views only, so `groups`, `nodeNames` and `literals` have to stay
    // unchanged until the result is built. `group` is used again at the end to copy the other
    // keys.
    struct Expanded {
        const Json* group;
        std::string_view name;
        std::vector<Member> members;
        bool dropped = false;
    };
    const auto addNodes = [&](std::vector<Member>& members) {
        members.reserve(members.size() + nodeNames.size());
        for (const auto& n : nodeNames)
            members.push_back({n, true});
    };
    std::vector<Expanded> expanded;
    for (const auto& original : groups) {
        if (!original.is_object())
            continue;
        Expanded entry{&original, {}, {}};
        const auto nameIt = original.find("name");
        // asText returns a temporary, so the text is stored first and the view taken from the
        // stored copy. A missing name becomes empty text.
        entry.name = literals.emplace_back(nameIt == original.end() ? std::string() : asText(*nameIt));
        const auto proxiesIt = original.find("proxies");
        // Without a list the group gets the whole node list. It counts as known even when there
        // are no nodes; the second pass then finds it empty and drops it.
        if (proxiesIt == original.end() || !proxiesIt->is_array()) {
            addNodes(entry.members);
            known.insert(entry.name);
            expanded.push_back(std::move(entry));
            continue;
        }
        bool hasPattern = false;
        // Decides whether repeats are possible. ["/HK/"] counts 1 and can skip the check;
        // ["DIRECT"] counts 2, the literal and the node list added after it.
        size_t sources = 0;  // literal members, patterns and the whole node list that fill the group
        std::vector<Member> members;
        for (const auto& item : *proxiesIt) {
            ++sources;
            const std::string& member = literals.emplace_back(asText(item));
            if (!isPatternMember(member)) {
                members.push_back({member, false});
                continue;
            }
            hasPattern = true;
            const NamePattern pattern(std::string_view(member).substr(1, member.size() - 2));
            // An invalid pattern adds no member, but hasPattern is already set, so the group does
            // not get the whole node list instead.
            if (!pattern.isValid())
                continue;
            const auto* folded = pattern.isLiteral() ? &foldedNames() : nullptr;
            for (size_t i = 0; i < nodeNames.size(); ++i) {
                // An empty `quick` means that the folded comparison was not made or could not
                // decide. The expression then settles it, and the Qt copies of the names are made
                // at that point, not earlier.
                const std::optional<bool> quick = folded ? pattern.matchesFolded((*folded)[i]) : std::nullopt;
                if (quick ? *quick : pattern.matchesExpression(nodeNamesForPatterns()[static_cast<qsizetype>(i)]))
                    members.push_back({nodeNames[i], true});
            }
        }
        // A list without patterns means "these first, then the nodes": ["DIRECT"] with the nodes A
        // and B becomes DIRECT, A, B.
        if (!hasPattern) {
            ++sources;
            addNodes(members);
        }
        // One source of distinct texts (one pattern over distinct node names, or one literal) gives
        // distinct members; otherwise the repeats go, the first one kept.
        if (sources <= 1 && unique()) {
            entry.members = std::move(members);
        } else {
            // ["A", "DIRECT"] with the nodes A and B was expanded to A, DIRECT, A, B and becomes
            // A, DIRECT, B. The A that stays is the literal one with `node` false, so later checks
            // find it through nodeSet.
            std::unordered_set<std::string_view> seen;
            seen.reserve(members.size());
            entry.members.reserve(members.size());
            for (const Member& member : members) {
                if (seen.insert(member.text).second)
                    entry.members.push_back(member);
            }
        }
        // A group without patterns is usable at once. One with patterns needs a node, DIRECT or
        // REJECT among its members, otherwise its name is not added to `known` here.
        bool usable = !hasPattern;
        for (const Member& member : entry.members) {
            if (usable)
                break;
            // The set lookup comes last because it may have to build the set first.
            usable = member.node || isBuiltin(member.text) || nodeSet().count(member.text) > 0;
        }
        if (usable)
            known.insert(entry.name);
        expanded.push_back(std::move(entry));
    }

    // Second pass: keep the members that name a node, a built-in target or a known group. A group
    // left without members is dropped, and the pass runs again until no group is dropped, so that no
    // group keeps a reference to a group dropped after it.
    const auto keeps = [&](const Member& member) {
        return member.node || isBuiltin(member.text) || known.count(member.text) > 0 || nodeSet().count(member.text) > 0;
    };
    // One round is not enough when groups refer to each other. With no nodes, A = [B] and B = [X],
    // where X is unknown: round one keeps A and drops B, round two drops A, round three changes
    // nothing. A repeat needs a dropped group, so the loop ends.
    bool changed = true;
    while (changed) {
        changed = false;
        for (auto& entry : expanded) {
            if (entry.dropped)
                continue;
            bool any = false;
            for (const Member& member : entry.members) {
                if (keeps(member)) {
                    any = true;
                    break;
                }
            }
            if (!any) {
                entry.dropped = true;
                known.erase(entry.name);
                changed = true;
            }
        }
    }
    Json result = Json::array();
    for (const auto& entry : expanded) {
        if (entry.dropped)
            continue;
        Json members = Json::array();
        auto& list = members.get_ref<Json::array_t&>();
        list.reserve(entry.members.size());
        for (const Member& member : entry.members) {
            // Tested again because `known` has shrunk since the members were gathered.
            if (keeps(member))
                list.emplace_back(member.text);
        }
        Json group = Json::object();
        for (const auto& [key, value] : entry.group->items()) {
            if (key != "proxies")
                group[key] = value;
            else
                group[key] = nullptr;  // keeps the key's place
        }
        // Fills the place kept above, or adds the key at the end when the group had none.
        group["proxies"] = std::move(members);
        result.push_back(std::move(group));
    }
    return result;
}

std::string ClashConfigService::rewriteRuleTarget(const std::string& rule)
{
    // Text without a comma has no target field and goes back unchanged.
    if (rule.find(',') == std::string::npos)
        return rule;
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const auto comma = rule.find(',', start);
        fields.push_back(rule.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The target is the last field, or the one before a trailing option (no-resolve, src).
    size_t index = fields.size() - 1;
    if (fields.size() >= 4) {
        const std::string option = lower(trimmed(fields.back()));
        if (option == "no-resolve" || option == "src")
            index = fields.size() - 2;
    }
    const std::string target = trimmed(fields[index]);
    const std::string key = upper(target);
    // The special words match in any letter case; another target keeps its case and loses only its
    // outer blanks.
    if (key == "PROXY" || key == "VEMRA")
        fields[index] = kProductName;
    else if (key == "DIRECT" || key == "REJECT")
        fields[index] = key;
    else
        fields[index] = target;
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            joined += ',';
        joined += fields[i];
    }
    return joined;
}

// Has to run after filterProxyGroups: that would treat the names as unknown members, remove them
// and fill the group with ordinary nodes.
void ClashConfigService::addPreProxyGroup(Json& document, const std::vector<std::string>& names)
{
    Json group = Json::object();
    group["name"] = kPreProxyGroup;
    group["type"] = "url-test";
    group["proxies"] = names;
    group["url"] = probeUrl().toStdString();
    group["interval"] = 300;
    group["tolerance"] = 50;
    auto it = document.find("proxy-groups");
    // A missing list, or a value that is no list, is replaced by a list with this group alone; an
    // existing list gets the group at its front.
    if (it == document.end() || !it->is_array()) {
        document["proxy-groups"] = Json::array({group});
    } else {
        it->insert(it->begin(), std::move(group));
    }
}

void ClashConfigService::putInProductName(Json& document) { putInProductName(document, nullptr); }

// `given` supplies the proxy names when the entries were already written as text and the
// document's own list is empty. With null they are read from the document.
void ClashConfigService::putInProductName(Json& document, const ProxyNames* given)
{
    const std::string placeholder = kPlaceholder;
    const std::string product = kProductName;
    // The proxy names, gathered only when a member holds the placeholder (rarely).
    std::optional<std::unordered_set<std::string_view>> proxyNames;
    const auto isProxyName = [&](const std::string& member) {
        if (!proxyNames) {
            proxyNames.emplace();
            gatherProxyNames(document, given, *proxyNames);
        }
        return proxyNames->count(member) > 0;
    };
    if (auto groups = document.find("proxy-groups"); groups != document.end() && groups->is_array()) {
        for (auto& group : *groups) {
            if (!group.is_object())
                continue;
            if (auto name = group.find("name"); name != group.end() && name->is_string()) {
                auto text = name->get<std::string>();
                replaceAll(text, placeholder, product);
                *name = text;
            }
            if (auto members = group.find("proxies"); members != group.end() && members->is_array()) {
                for (auto& member : *members) {
                    // A member that is exactly a proxy's name stays as it is: the proxy entry is
                    // not renamed here, so a changed member would point at nothing.
                    if (!member.is_string() || member.get_ref<const std::string&>().find(placeholder) == std::string::npos
                        || isProxyName(member.get_ref<const std::string&>()))
                        continue;
                    auto text = member.get<std::string>();
                    replaceAll(text, placeholder, product);
                    member = text;
                }
            }
        }
    }
    if (auto rules = document.find("rules"); rules != document.end() && rules->is_array()) {
        for (auto& rule : *rules) {
            if (!rule.is_string())
                continue;
            auto text = rule.get<std::string>();
            if (text.find(placeholder) == std::string::npos)
                continue;
            // The target is the last field, or the one before a trailing option.
            auto targetStart = text.rfind(',');
            if (targetStart == std::string::npos)
                continue;
            auto targetEnd = text.size();
            const std::string lastField = lower(trimmed(text.substr(targetStart + 1)));
            if (lastField == "no-resolve" || lastField == "src") {
                targetEnd = targetStart;
                targetStart = targetStart == 0 ? std::string::npos : text.rfind(',', targetStart - 1);
                if (targetStart == std::string::npos)
                    continue;
            }
            std::string target = text.substr(targetStart + 1, targetEnd - targetStart - 1);
            replaceAll(target, placeholder, product);
            // Everything up to the comma before the target, the new target, then the rest with its
            // option.
            rule = text.substr(0, targetStart + 1) + target + text.substr(targetEnd);
        }
    }
}

nlohmann::ordered_json ClashConfigService::normalizeRemoteRule(const Json& rule)
{
    if (!rule.is_string())
        return rule;
    const auto& text = rule.get_ref<const std::string&>();
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Short rules such as "MATCH,direct" stay unchanged.
    if (fields.size() < 3)
        return rule;
    const std::string third = lower(trimmed(fields[2]));
    if (third != "reject" && third != "direct" && third != "reject-drop" && third != "pass")
        return rule;
    // " reject " in "DOMAIN,a.com, reject ,no-resolve" becomes "REJECT", trimmed as well; the
    // other fields keep their text.
    fields[2] = upper(third);
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            joined += ',';
        joined += fields[i];
    }
    return joined;
}

// Merges maps key by key, recursively. The remote value wins for a key that both have, except for
// two lists under "rules", which are joined. A remote that is no map leaves the base as it is.
nlohmann::ordered_json ClashConfigService::mergeTemplate(const Json& base, const Json& remote)
{
    Json result = base;
    if (!remote.is_object())
        return result;
    if (!result.is_object())
        result = Json::object();
    for (const auto& [key, value] : remote.items()) {
        auto existing = result.find(key);
        if (key == "rules" && value.is_array() && existing != result.end() && existing->is_array()) {
            Json merged = Json::array();
            // The core takes the first rule that matches, so the remote rules go in front and win
            // over those of the base.
            for (const auto& rule : value)
                merged.push_back(normalizeRemoteRule(rule));
            for (const auto& rule : *existing)
                merged.push_back(rule);
            logLine(u"ClashConfigService", QStringLiteral("🔀 合并 rules: 远程 %1 条 + 内置 %2 条")
                                               .arg(value.size())
                                               .arg(existing->size()));
            *existing = std::move(merged);
        } else if (value.is_object() && existing != result.end() && existing->is_object()) {
            *existing = mergeTemplate(*existing, value);
        } else {
            // Covers plain values, lists other than rules, and null: the remote value replaces the
            // base's, and a new key goes to the end.
            result[key] = value;
        }
    }
    return result;
}

}  // namespace app
