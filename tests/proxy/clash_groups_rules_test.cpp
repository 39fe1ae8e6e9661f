// Group expansion, rule targets, remote template merging and the product name placeholder.

#include "proxy/clash_config_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// Small JSON documents go into the static functions of ClashConfigService, and what comes out is
// compared with hand-written results; no state passes from one test to the next. The group tests
// build their input with a helper and read the output back as pairs of name and members, so other
// keys play no part in that comparison. Filtering, rewriting and merging hand back a new value,
// while the product name and pre-proxy functions change the document they are given, so those
// tests look at their argument after the call.
Json group(const std::string& name, const Json& proxies)
{
    Json g = Json::object();
    g["name"] = name;
    g["type"] = "select";
    // A null leaves the key out, while an empty list is written as it is. A group of either form
    // is expected to expand to the full node list.
    if (!proxies.is_null())
        g["proxies"] = proxies;
    return g;
}

// name -> members of the expanded groups.
std::vector<std::pair<std::string, Names>> expand(const Json& groups, const Names& nodes)
{
    std::vector<std::pair<std::string, Names>> result;
    for (const auto& g : ClashConfigService::filterProxyGroups(groups, nodes))
        result.emplace_back(g["name"].get<std::string>(), g["proxies"].get<Names>());
    return result;
}

// Named members and pattern matches keep their given order, and where a group takes in the whole
// node list, the nodes follow them. A group left without members drops out, and so does its name
// in the groups that referred to it.
TEST(ClashGroupsTest, ExpansionCases)
{
    const Names nodes = {"HK 01", "hk-02", "JP 01"};
    struct Case {
        const char* what;
        Json groups;
        std::vector<std::pair<std::string, Names>> expected;
    };
    // In the last case "nowhere" is neither a node nor a group and goes, /01/ gives HK 01 and JP
    // 01, and the two names after it are already there, so two members remain. The group US with
    // /us/ and DIRECT matches no node but lives on through DIRECT, and its pattern keeps it from
    // being filled with the whole node list.
    const std::vector<Case> cases = {
        {"pattern, case-insensitive", Json::array({group("HK", {"/hk/"})}), {{"HK", {"HK 01", "hk-02"}}}},
        {"pattern that does not compile", Json::array({group("Bad", {"/[/"})}), {}},
        {"other group and DIRECT get every node",
         Json::array({group("Main", {"Auto", "DIRECT"}), group("Auto", nullptr)}),
         {{"Main", {"Auto", "DIRECT", "HK 01", "hk-02", "JP 01"}}, {"Auto", {"HK 01", "hk-02", "JP 01"}}}},
        {"no proxies and empty proxies", Json::array({group("A", nullptr), group("B", Json::array())}),
         {{"A", nodes}, {"B", nodes}}},
        {"two slashes is no pattern", Json::array({group("G", {"//", "DIRECT"})}),
         {{"G", {"DIRECT", "HK 01", "hk-02", "JP 01"}}}},
        {"unmatched pattern group is not a target",
         Json::array({group("Main", {"US", "DIRECT"}), group("US", {"/us/"})}),
         {{"Main", {"DIRECT", "HK 01", "hk-02", "JP 01"}}}},
        {"unmatched pattern group with DIRECT stays", Json::array({group("US", {"/us/", "DIRECT"})}),
         {{"US", {"DIRECT"}}}},
        {"unknown member removed, duplicates removed",
         Json::array({group("G", {"nowhere", "/01/", "HK 01", "JP 01"})}), {{"G", {"HK 01", "JP 01"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expand(c.groups, nodes), c.expected);
    }
}

TEST(ClashGroupsTest, DroppedGroupLeavesNoDanglingReference)
{
    // Without nodes "Chain" loses its only member after "Main" has taken it; the reference goes too,
    // so that no group names a group the core does not have.
    const Json groups = Json::array({group("Main", {"Chain", "DIRECT"}), group("Chain", {"Missing"})});
    // DIRECT needs no node, so it is enough to keep "Main" when the node list is empty.
    const std::vector<std::pair<std::string, Names>> expected = {{"Main", {"DIRECT"}}};
    EXPECT_EQ(expand(groups, {}), expected);
}

TEST(ClashGroupsTest, OtherGroupKeysAreKeptAndNoNodesDropsEveryGroup)
{
    Json g = group("Auto", nullptr);
    g["type"] = "url-test";
    g["interval"] = 300;
    const Json expanded = ClashConfigService::filterProxyGroups(Json::array({g}), {"n"});
    EXPECT_EQ(expanded[0]["interval"], 300);
    EXPECT_EQ(expanded[0]["type"], "url-test");
    // Without nodes "Auto" is empty and goes; "M" named nothing else, so it empties in turn and
    // has to go as well.
    EXPECT_TRUE(ClashConfigService::filterProxyGroups(Json::array({g, group("M", {"Auto"})}), {}).empty());
}

// The words proxy, direct and reject are recognised in either case, and proxy turns into the
// product name. "My Group" just loses the blanks around it, and a text without a comma has no
// target and comes back unchanged.
TEST(ClashRulesTest, RewriteRuleTarget)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DOMAIN-KEYWORD,ads,proxy", "DOMAIN-KEYWORD,ads,Vemra"},
        {"DOMAIN-KEYWORD,ads, reject ", "DOMAIN-KEYWORD,ads,REJECT"},
        {"DOMAIN,a.com,vemra", "DOMAIN,a.com,Vemra"},
        {"DOMAIN,a.com,direct", "DOMAIN,a.com,DIRECT"},
        {"DOMAIN,a.com, My Group ", "DOMAIN,a.com,My Group"},
        // The target before a trailing option is the one rewritten.
        {"IP-CIDR,10.0.0.0/8,PROXY,no-resolve", "IP-CIDR,10.0.0.0/8,Vemra,no-resolve"},
        {"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {"no comma", "no comma"},
    };
    for (const auto& [rule, expected] : cases)
        EXPECT_EQ(ClashConfigService::rewriteRuleTarget(rule), expected) << rule;
}

// Unlike rewriteRuleTarget(), this leaves proxy as written. The target is the third field: in
// "DOMAIN,a.com,reject-drop,extra" that field changes and extra stays, while "MATCH,direct" has
// two fields and is left alone. A value that is not a string, such as 5, passes through.
TEST(ClashRulesTest, NormalizeRemoteRule)
{
    const std::vector<std::pair<Json, Json>> cases = {
        {"DOMAIN,a.com,reject", "DOMAIN,a.com,REJECT"},
        {"DOMAIN,a.com, Direct ", "DOMAIN,a.com,DIRECT"},
        {"DOMAIN,a.com,reject-drop,extra", "DOMAIN,a.com,REJECT-DROP,extra"},
        {"DOMAIN,a.com,pass", "DOMAIN,a.com,PASS"},
        {"MATCH,direct", "MATCH,direct"},
        {"DOMAIN,a.com,proxy", "DOMAIN,a.com,proxy"},
        {Json(5), Json(5)},
    };
    for (const auto& [rule, expected] : cases)
        EXPECT_EQ(ClashConfigService::normalizeRemoteRule(rule), expected) << rule.dump();
}

// Maps are merged key by key, also below the top level, while lists and scalars of the remote side
// replace those of the base: nameserver goes from a to r, but fallback-filter keeps geoip and
// gains geoip-code. Rules are the exception: the remote ones go in front of the base ones, because
// Clash takes the first rule that matches and a leading MATCH would hide the rest.
TEST(ClashTemplateTest, MergeTemplate)
{
    const Json base = Json::parse(R"({
        "mode": "rule",
        "dns": {"enable": true, "nameserver": ["a"], "fallback-filter": {"geoip": true}},
        "proxy-groups": [{"name": "B"}],
        "rules": ["MATCH,B"]
    })");
    const Json remote = Json::parse(R"({
        "dns": {"nameserver": ["r"], "fallback-filter": {"geoip-code": "CN"}, "ipv6": false},
        "proxy-groups": [{"name": "R"}],
        "rules": ["DOMAIN,x.com,reject"],
        "sniffer": {"enable": true}
    })");
    const Json merged = ClashConfigService::mergeTemplate(base, remote);
    const Json expected = Json::parse(R"({
        "mode": "rule",
        "dns": {"enable": true, "nameserver": ["r"], "fallback-filter": {"geoip": true, "geoip-code": "CN"}, "ipv6": false},
        "proxy-groups": [{"name": "R"}],
        "rules": ["DOMAIN,x.com,REJECT", "MATCH,B"],
        "sniffer": {"enable": true}
    })");
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(merged.dump(), expected.dump());  // key order too
    // Without rules in the base the remote rules are taken as they are.
    EXPECT_EQ(ClashConfigService::mergeTemplate(Json::object(), remote)["rules"], Json::array({"DOMAIN,x.com,reject"}));
}

// A node may carry the placeholder in its own name, and the member "n $app_name" must stay equal
// to that name or it would refer to nothing. "🚀 $app_name" refers to a group that is itself
// renamed, so it has to follow.
TEST(ClashTemplateTest, ProductNameOnlyInGroupsMembersAndTargets)
{
    Json document = Json::parse(R"({
        "proxies": [{"name": "n $app_name", "type": "ss", "password": "pw$app_name"}],
        "proxy-groups": [{"name": "$app_name", "proxies": ["n $app_name", "🚀 $app_name"]},
                         {"name": "🚀 $app_name", "proxies": ["n $app_name"]}],
        "rules": ["DOMAIN-KEYWORD,$app_name,$app_name", "IP-CIDR,1.0.0.0/8,$app_name,no-resolve", "MATCH,$app_name"],
        "note": "$app_name"
    })");
    ClashConfigService::putInProductName(document);
    EXPECT_EQ(document["proxies"][0]["name"], "n $app_name");
    EXPECT_EQ(document["proxies"][0]["password"], "pw$app_name");
    EXPECT_EQ(document["proxy-groups"][0]["name"], "Vemra");
    EXPECT_EQ(document["proxy-groups"][0]["proxies"], Json::array({"n $app_name", "🚀 Vemra"}));
    EXPECT_EQ(document["proxy-groups"][1]["name"], "🚀 Vemra");
    // The first rule keeps the placeholder in its second field, which is the text to search for,
    // and changes it in the target alone.
    EXPECT_EQ(document["rules"], Json::array({"DOMAIN-KEYWORD,$app_name,Vemra", "IP-CIDR,1.0.0.0/8,Vemra,no-resolve",
                                              "MATCH,Vemra"}));
    EXPECT_EQ(document["note"], "$app_name");
}

TEST(ClashGroupsTest, PreProxyGroupGoesFirst)
{
    Json document = Json::parse(R"({"proxy-groups": [{"name": "G"}]})");
    ClashConfigService::addPreProxyGroup(document, {"🔒 a", "🔒 b"});
    const Json& g = document["proxy-groups"][0];
    EXPECT_EQ(g["name"], "🔒 前置代理");
    EXPECT_EQ(g["type"], "url-test");
    EXPECT_EQ(g["proxies"], Json::array({"🔒 a", "🔒 b"}));
    EXPECT_EQ(g["interval"], 300);
    EXPECT_EQ(g["tolerance"], 50);
    EXPECT_EQ(document["proxy-groups"][1]["name"], "G");
    // A document without proxy-groups gets the list created, with the new group as its single
    // element.
    Json none = Json::object();
    ClashConfigService::addPreProxyGroup(none, {"🔒 a"});
    EXPECT_EQ(none["proxy-groups"].size(), 1u);
}

}  // namespace
}  // namespace app::test
