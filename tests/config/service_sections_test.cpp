/*
 * Checks how the readers of the smaller configuration sections treat good, odd and wrong input:
 * what they keep, what they drop or replace by a default, and what makes them throw
 * ConfigReadError. In each test a JSON or plain text goes through a section's reader, and the
 * result is compared by field or by the exact dump of toJson, so the order of keys and the
 * omission of unset ones count as well. Some cases enter through AppConfig::fromJson instead,
 * where a failing section falls back to its defaults and does not throw. The tests share no state
 * and can run in any order.
 */
#include "config/app_config.h"
#include "config/clash_rules_config.h"
#include "config/customer_service_config.h"
#include "config/faka_config.h"
#include "config/invite_url_config.h"
#include "config/official_website.h"
#include "config/pre_proxy_config.h"
#include "config/update_info.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace app;
using app::test::parseJson;

// One of three is enough: a Crisp websiteId that is not empty, a Chatwoot baseUrl together with a
// websiteToken or an inboxIdentifier, or a custom text with more than blanks. Half a Chatwoot pair
// does not count, whichever half is missing.
TEST(CustomerServiceConfig, IsConfiguredByCrispChatwootOrCustom)
{
    struct Case { const char* value; bool configured; bool custom; };
    // A null section reads as "nothing configured" and does not throw, unlike the wrong types in
    // the next test.
    const Case cases[] = {
        {"null", false, false},
        {R"({"crisp": {"websiteId": ""}, "custom": "   "})", false, false},
        {R"({"crisp": {"websiteId": "abc"}})", true, false},
        {R"({"chatwoot": {"baseUrl": "https://cw.example", "websiteToken": "tok"}})", true, false},
        {R"({"chatwoot": {"baseUrl": "https://cw.example", "inboxIdentifier": "inbox"}})", true, false},
        {R"({"chatwoot": {"baseUrl": "https://cw.example"}})", false, false},
        {R"({"chatwoot": {"websiteToken": "tok", "inboxIdentifier": "inbox"}})", false, false},
        {R"({"custom": " <script></script> "})", true, true},
    };
    for (const Case& c : cases) {
        const CustomerServiceConfig config = CustomerServiceConfig::fromJson(parseJson(c.value));
        EXPECT_EQ(config.isConfigured(), c.configured) << c.value;
        EXPECT_EQ(config.hasCustom(), c.custom) << c.value;
    }
    // Chatwoot texts are taken as they are, blanks included.
    const ChatwootConfig blank = ChatwootConfig::fromJson(parseJson(R"({"baseUrl": " ", "websiteToken": " "})"));
    EXPECT_TRUE(blank.hasWebsiteWidget());
    // The input has no inboxIdentifier, and an address alone makes no inbox.
    EXPECT_FALSE(blank.hasInbox());
    EXPECT_EQ(toString(CustomerServiceType::chatwoot), QStringLiteral("CustomerServiceType.chatwoot"));
}

TEST(CustomerServiceConfig, ReadWriteAndFailures)
{
    const CustomerServiceConfig blank = CustomerServiceConfig::fromJson(parseJson(R"({"crisp": {"websiteId": ""}, "custom": "   "})"));
    // Reading does not tidy up: the empty websiteId and the blanks in custom configure nothing,
    // yet both are written back unchanged. The absent Chatwoot part comes out as an empty object.
    EXPECT_EQ(blank.toJson().dump(), R"({"crisp":{"websiteId":""},"chatwoot":{},"custom":"   ","showFirstTimeGuide":true})");
    // An empty custom text is left out on writing, while the three blanks above are kept.
    EXPECT_EQ(CustomerServiceConfig::fromJson(parseJson(R"({"custom": ""})")).toJson().dump(),
              R"({"crisp":{},"chatwoot":{},"showFirstTimeGuide":true})");

    // The keys stand in another order here than in the expected text below, which shows that the
    // writer sets the order, not the input.
    const CustomerServiceConfig full = CustomerServiceConfig::fromJson(parseJson(R"({"showFirstTimeGuide": false,
        "chatwoot": {"customAttributes": ["Plan", 3], "identityValidationKey": "hmac", "inboxIdentifier": "i",
                     "websiteToken": "w", "baseUrl": "https://cw.example"}})"));
    EXPECT_FALSE(full.showFirstTimeGuide);
    // Entries of this list are turned into text, so 3 becomes "3". A plain field is stricter: a
    // websiteId of 1 throws below.
    EXPECT_EQ(full.chatwoot.customAttributes, QStringList({"Plan", "3"}));
    EXPECT_EQ(full.toJson().dump(),
              R"({"crisp":{},"chatwoot":{"baseUrl":"https://cw.example","websiteToken":"w","inboxIdentifier":"i",)"
              R"("identityValidationKey":"hmac","customAttributes":["Plan","3"]},"showFirstTimeGuide":false})");
    // A text in place of the list gives an empty list, not an error.
    EXPECT_TRUE(ChatwootConfig::fromJson(parseJson(R"({"customAttributes": "Plan"})")).customAttributes.isEmpty());

    // One wrong type for each level: the section itself, a flag, a nested part and a field inside
    // a nested part.
    for (const char* bad : {R"([])", R"({"showFirstTimeGuide": "false"})", R"({"crisp": "id"})", R"({"crisp": {"websiteId": 1}})",
                            R"({"chatwoot": []})", R"({"chatwoot": {"baseUrl": 1}})", R"({"custom": 1})"}) {
        EXPECT_THROW(CustomerServiceConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    }
    // In the document the failed section keeps the default, guide on.
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"customerService": {"showFirstTimeGuide": "false"}})"));
    EXPECT_TRUE(result.config.customerService.showFirstTimeGuide);
}

TEST(PreProxyConfig, BadNodesAreDroppedAndTheSectionStands)
{
    // Two of the seven entries survive: a, an object, and c, a node written as text. Dropped are b
    // (port as text), 5 (no node at all), d (empty server), e (port 0) and f (udp as text).
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"preProxy": {"enabled": true, "nodes": [
        {"name": "a", "type": "trojan", "server": "a.example", "port": 443, "password": "pw", "udp": false},
        {"name": "b", "server": "b.example", "port": "443"},
        "{name: c, type: ss, server: c.example, port: 8388, cipher: aes-128-gcm, password: 'p:w'}",
        5,
        {"name": "d", "server": "", "port": 80},
        {"name": "e", "server": "e.example", "port": 0},
        {"name": "f", "server": "f.example", "port": 1, "udp": "yes"}]}})"));
    // Five dropped nodes do not make the section count as failed.
    EXPECT_EQ(result.failedSectionCount, 0);
    const PreProxyConfig& preProxy = result.config.preProxy;
    EXPECT_TRUE(preProxy.enabled);
    EXPECT_FALSE(preProxy.forced);
    // ASSERT, because the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(preProxy.nodes.size(), 2);
    EXPECT_EQ(preProxy.nodes[0].name, QStringLiteral("a"));
    EXPECT_FALSE(preProxy.nodes[0].udp);
    EXPECT_EQ(preProxy.nodes[1].name, QStringLiteral("c"));
    EXPECT_EQ(preProxy.nodes[1].port, 8388);
    // The quotes go, and the colon inside them does not split the value again.
    EXPECT_EQ(preProxy.nodes[1].password, std::optional<QString>(QStringLiteral("p:w")));
    // Node c names no udp, so it gets the default, true; node a above turns it off itself.
    EXPECT_TRUE(preProxy.nodes[1].udp);

    // The section is strict about its own shape and flags, though it is lenient about single
    // nodes.
    for (const char* bad : {"[]", R"("x")", R"({"enabled": "true"})", R"({"forced": 1})"})
        EXPECT_THROW(PreProxyConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    EXPECT_TRUE(PreProxyConfig::fromJson(parseJson(R"({"nodes": {"a": 1}})")).nodes.isEmpty());
}

TEST(PreProxyConfig, ExtraKeysAndWrittenOrder)
{
    // The input mixes keys that have a field, keys that have none (sni, alterId) and dialer-proxy,
    // which is discarded.
    const PreProxyNode node = PreProxyNode::fromJson(parseJson(
        R"({"uuid": "u-1", "sni": "s.example", "name": "n", "dialer-proxy": "other", "server": "h", "port": 443,
            "type": "vmess", "alterId": 0})"));
    // Keys without a field are kept in the order read. dialer-proxy appears neither here nor in
    // the written node.
    EXPECT_EQ(node.extra.dump(), R"({"sni":"s.example","alterId":0})");
    // The extra keys are written between the common fields and uuid, and udp is written although
    // the input left it out.
    EXPECT_EQ(node.toJson().dump(),
              R"({"name":"n","type":"vmess","server":"h","port":443,"udp":true,"sni":"s.example","alterId":0,"uuid":"u-1"})");
    // An empty object does not throw here; missing values are filled in, the type with "ss".
    EXPECT_EQ(PreProxyNode::fromJson(Json::object()).type, QStringLiteral("ss"));

    PreProxyConfig config;
    config.enabled = true;
    config.nodes.append(node);
    // Comparing dumps covers the extra keys and their order too: a second pass of reading and
    // writing must change nothing.
    EXPECT_EQ(PreProxyConfig::fromJson(config.toJson()).toJson().dump(), config.toJson().dump());
}

TEST(PreProxyConfig, NodeText)
{
    // When `node` is false no node is expected, and the remaining columns are not compared.
    struct Case { const char* text; bool node; const char* name; const char* server; int port; bool udp; };
    // The braces are optional, FALSE is understood in capitals, and the later of two equal keys
    // wins (port 80, then 81, gives 81). A piece without a colon is skipped, but a quoted port or
    // a udp of 1 rejects the whole text. An empty text still gives a node, with empty fields and
    // port 0.
    const Case cases[] = {
        {"{name: a, type: ss, server: h.example, port: 443, udp: FALSE}", true, "a", "h.example", 443, false},
        {"name: a, server: h.example, port: 443", true, "a", "h.example", 443, true},
        {"  { name: 'x: y' , server: \"h.example\", port: 80, port: 81 }  ", true, "x: y", "h.example", 81, true},
        {"{name: a, server: h.example, port: '443'}", false, "", "", 0, true},
        {"{name: a, server: h.example, udp: 1, port: 1}", false, "", "", 0, true},
        {"{name: a, nonsense, server: h.example, port: 2}", true, "a", "h.example", 2, true},
        {"", true, "", "", 0, true},
    };
    for (const Case& c : cases) {
        const std::optional<PreProxyNode> node = PreProxyNode::fromText(QString::fromUtf8(c.text));
        ASSERT_EQ(node.has_value(), c.node) << c.text;
        // Both sides agree that there is no node, so there is nothing to dereference.
        if (!node)
            continue;
        EXPECT_EQ(node->name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(node->server, QString::fromUtf8(c.server)) << c.text;
        EXPECT_EQ(node->port, c.port) << c.text;
        EXPECT_EQ(node->udp, c.udp) << c.text;
    }
}

TEST(FakaConfig, ReadWriteAndFailures)
{
    // The address loses its outer blanks first and then one slash; in the other order the blank at
    // the end would hide the slash.
    const FakaConfig trimmed = FakaConfig::fromJson(parseJson(R"({"baseUrl": " https://shop.example/api/ ", "agentId": 12})"));
    EXPECT_EQ(trimmed.baseUrl, QStringLiteral("https://shop.example/api"));
    EXPECT_EQ(trimmed.toJson().dump(), R"({"enabled":false,"baseUrl":"https://shop.example/api","agentId":12,"title":"卡密商城"})");
    EXPECT_EQ(trimmed.toString(), QStringLiteral("FakaConfig(enabled: false, baseUrl: https://shop.example/api, agentId: 12)"));
    // Only one slash is removed, so of two at the end one stays.
    EXPECT_EQ(FakaConfig::fromJson(parseJson(R"({"baseUrl": "https://s.example//"})")).baseUrl, QStringLiteral("https://s.example/"));
    // An address of blanks becomes empty and is not replaced by the built-in one. Qt treats a null
    // and an empty QString as equal, so this does not tell the two apart.
    EXPECT_EQ(FakaConfig::fromJson(parseJson(R"({"baseUrl": "   "})")).baseUrl, QString());
    EXPECT_EQ(FakaConfig().toString(), QStringLiteral("FakaConfig(enabled: false, baseUrl: %1, agentId: null)").arg(FakaConfig::builtinBaseUrl()));

    // agentId must be a whole number: neither the text "12" nor 1.5 is converted.
    for (const char* bad : {R"({"agentId": "12"})", R"({"agentId": 1.5})", R"({"enabled": 1})", R"({"baseUrl": 1})", R"({"title": 1})", "[]"})
        EXPECT_THROW(FakaConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"faka": {"agentId": "12", "baseUrl": "https://x.example"}})"));
    // The valid baseUrl is lost along with the bad agentId, because the section falls back as a
    // whole.
    EXPECT_EQ(result.config.faka.baseUrl, FakaConfig::builtinBaseUrl());
    EXPECT_EQ(result.failedSectionNames, QStringList({"faka"}));
}

TEST(InviteUrls, TextsObjectsAndSlashes)
{
    // A single text stands for a list of one. It keeps its slash at the end, which an object's url
    // does not.
    const QList<InviteUrlConfig> one = readInviteUrls(parseJson(R"("https://i.example/")"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].url, QStringLiteral("https://i.example/"));
    EXPECT_EQ(one[0].path, QStringLiteral("/#/register"));
    EXPECT_EQ(one[0].param, QStringLiteral("code"));

    // Two of five entries survive. The object loses both slashes at the end; "/" is empty once its
    // slash is gone and is dropped, as are "" and 5. The last text keeps its blanks and its slash.
    const QList<InviteUrlConfig> list = readInviteUrls(parseJson(
        R"([{"url": "https://a.example//", "name": "A", "param": "invite"}, {"url": "/"}, "", 5, " https://b.example/ "])"));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].url, QStringLiteral("https://a.example"));
    EXPECT_EQ(list[0].toJson().dump(), R"({"url":"https://a.example","path":"/#/register","param":"invite","name":"A"})");
    EXPECT_EQ(list[0].toString(), QStringLiteral("InviteUrlConfig(url: https://a.example, path: /#/register, param: invite, name: A)"));
    EXPECT_EQ(list[1].url, QStringLiteral(" https://b.example/ "));
    EXPECT_EQ(list[1].toString(), QStringLiteral("InviteUrlConfig(url:  https://b.example/ , path: /#/register, param: code, name: null)"));

    EXPECT_TRUE(readInviteUrls(parseJson("{}")).isEmpty());
    // A wrong type inside an object throws, while an entry that is itself of the wrong type, such
    // as 5 above, is only skipped.
    EXPECT_THROW(readInviteUrls(parseJson(R"([{"url": "https://a.example", "path": 1}])")), ConfigReadError);
}

TEST(OfficialWebsites, DefaultsAndFailures)
{
    EXPECT_TRUE(readOfficialWebsites(parseJson(R"([{"name": "A"}])")).isEmpty());
    // This list is stricter than the invite list: an entry that is no object throws. One without a
    // url is still just left out.
    EXPECT_THROW(readOfficialWebsites(parseJson("[5]")), ConfigReadError);
    EXPECT_THROW(readOfficialWebsites(parseJson(R"([{"url": "u", "showInMenu": "no"}])")), ConfigReadError);
    EXPECT_TRUE(readOfficialWebsites(parseJson(R"({"url": "u"})")).isEmpty());

    const QList<OfficialWebsite> sites = readOfficialWebsites(parseJson(R"([{"url": "https://w.example", "isInviteUrl": true}])"));
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(sites[0].toJson().dump(),
              R"({"name":"官网","url":"https://w.example","isInviteUrl":true,"registerPath":"/#/register","param":"code","showInMenu":true})");
}

TEST(ClashRulesUrls, OlderKeyAndFailures)
{
    // The reader takes the whole document, not a section's value, since it has to choose between
    // two keys.
    const QList<ClashRulesConfig> older = readClashRulesUrls(parseJson(R"({"clashRulesUrl": [{"url": "https://r.example", "mode": "Replace"}]})"));
    ASSERT_EQ(older.size(), 1);
    EXPECT_EQ(older[0].mode, QStringLiteral("Replace"));
    EXPECT_EQ(older[0].toString(), QStringLiteral("ClashRulesConfig(url: https://r.example, mode: Replace, priority: high)"));
    EXPECT_TRUE(readClashRulesUrls(parseJson(R"({"clashRulesUrl": {"url": "https://r.example"}})")).isEmpty());
    // The newer key wins when it is set, even when empty.
    EXPECT_TRUE(readClashRulesUrls(parseJson(R"({"clashRulesUrls": [], "clashRulesUrl": [{"url": "https://r.example"}]})")).isEmpty());
    // A null newer key counts as not set, so the older key is read.
    EXPECT_EQ(readClashRulesUrls(parseJson(R"({"clashRulesUrls": null, "clashRulesUrl": [{"url": "https://r.example"}]})")).size(), 1);
    EXPECT_TRUE(readClashRulesUrls(parseJson(R"({"clashRulesUrls": [{"name": "no url"}]})")).isEmpty());
    // A missing url drops the entry, but a field of the wrong type fails the whole list.
    EXPECT_THROW(readClashRulesUrls(parseJson(R"({"clashRulesUrls": [{"url": "u", "priority": 1}]})")), ConfigReadError);
}

TEST(UpdateInfo, ReadWriteAndDownloads)
{
    const UpdateInfo info = UpdateInfo::fromJson(parseJson(R"({"latestVersion": "2.1.0", "isMandatory": true,
        "downloads": {"windows": "https://d.example/w.exe", "macos": "https://d.example/m.dmg"}})"));
    EXPECT_EQ(info.downloadUrl(QStringLiteral("windows")), std::optional<QString>(QStringLiteral("https://d.example/w.exe")));
    // A platform that is not listed gives no value rather than an empty address.
    EXPECT_FALSE(info.downloadUrl(QStringLiteral("linux")).has_value());
    EXPECT_EQ(info.toJson().dump(),
              R"({"latestVersion":"2.1.0","releaseNotes":"","isMandatory":true,"downloads":{"windows":"https://d.example/w.exe","macos":"https://d.example/m.dmg"}})");
    // One wrong download address fails the whole section; the other platforms are not kept.
    for (const char* bad : {R"({"downloads": {"windows": 5}})", R"({"downloads": []})", R"({"isMandatory": "true"})", R"({"releaseNotes": 1})"})
        EXPECT_THROW(UpdateInfo::fromJson(parseJson(bad)), ConfigReadError) << bad;
}
