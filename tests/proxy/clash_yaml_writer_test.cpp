// The YAML writer of the generated core configuration and its one safe scalar writer.

#include "proxy/clash_config_service.h"
#include "proxy/subscription_service.h"
#include "proxy/yaml_scalar.h"

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Shorthand for the layout and round-trip tests. Json is the ordered variant, so keys reach the
// writer in the order a test inserts them and the expected text can rely on it.
std::string write(const Json& map) { return ClashConfigService::writeYaml(map); }

// Strings that would change the document or read back as something else if they were written bare.
const std::vector<std::string>& hostileStrings()
{
    // Built once and shared by reference. The zero-byte entry passes its length of 8, since
    // construction from a bare literal would stop after "nul". The literals for "bell" and "bom"
    // are split because b and e are hex digits and would be taken into the preceding \x escape.
    static const std::vector<std::string> strings = {
        "0123", "123", "1.5", "1e3", "0x1F", "0o17", "-1", "+1", ".inf", "-.inf", ".nan", "1_000", "1:20",
        "2001-12-14", "true", "False", "TRUE", "yes", "NO", "on", "Off", "y", "N", "null", "Null", "~", "",
        " ", " lead", "trail ", "!tag", "!!str x", "&anchor", "*alias", "@at", "|literal", ">folded",
        "%directive", "-dash", "- item", "-", "\"quoted\"", "'single'", "`back", "a: b", "a #c", "#comment",
        "key:", "[x]", "{y}", "[a, b]", "a,b", "?", "? x", "<<", "=", "---", "...", "line1\nline2",
        "evil\nmalicious: true", "evil\n  injected: 1", "cr\rlf", "tab\there", "back\\slash", "\\", "\"",
        std::string("nul\0byte", 8), "\x1b[31mred", "\x07" "bell", "\x7f", "nel\xc2\x85next", "ls\xe2\x80\xa8next",
        "ps\xe2\x80\xa9next", "\xef\xbb\xbf" "bom", "a\"b:c", "pass:word#1", "C:\\path\\x", "%2F",
        "♻️ 自动选择", "🇭🇰 香港 01", "$app_name", "DOMAIN-SUFFIX,example.com,DIRECT", "/ws?ed=2048",
        "h2", "http/1.1", "50 Mbps"};
    return strings;
}

// Puts each string in the three places a scalar can stand, between two harmless entries, then
// reads the text back with two readers: yaml-cpp for syntax and structure, readPlainYaml for the
// resolved types.
TEST(YamlScalarTest, HostileStringsReadBackUnchangedAsValuesItemsAndKeys)
{
    for (const std::string& hostile : hostileStrings()) {
        // dump() escapes control characters and line breaks, so a failure message stays readable
        // on one line.
        SCOPED_TRACE("string: " + Json(hostile).dump());
        Json document = Json::object();
        document["before"] = "x";
        document["value"] = hostile;
        document["list"] = Json::array({hostile, "after"});
        document["map"] = Json::object({{hostile, "v"}});
        document["after"] = "y";
        // The scalars before, value and after take one line each, the list three and the map two,
        // which makes the 8 line ends counted below. A raw line break inside a string would raise
        // that count.
        const std::string text = write(document);

        // Never an extra line: five entries, the list's two items and the map's one give nine lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;

        const YAML::Node node = YAML::Load(text);
        ASSERT_TRUE(node.IsMap());
        // Catches injected keys: "evil\nmalicious: true" written bare would add a sixth entry.
        EXPECT_EQ(node.size(), 5u);
        EXPECT_EQ(node["value"].as<std::string>(), hostile);
        EXPECT_EQ(node["list"][0].as<std::string>(), hostile);
        EXPECT_EQ(node["list"].size(), 2u);
        // Takes the key from the iterator rather than looking it up, so the comparison is on the
        // key text as parsed.
        EXPECT_EQ(node["map"].begin()->first.as<std::string>(), hostile);
        // Shows that the string did not swallow what follows it, as an unclosed quote or a block
        // marker could.
        EXPECT_EQ(node["after"].as<std::string>(), "y");

        // Read as the client reads YAML (core schema): still the same text, never a number, boolean
        // or null.
        const Json plain = SubscriptionService::readPlainYaml(QString::fromStdString(text));
        // The entry with a zero byte is compared through yaml-cpp only.
        if (hostile.find('\0') == std::string::npos) {
            // Must stop the test here, because get<std::string>() throws when the value was read
            // as another type.
            ASSERT_TRUE(plain["value"].is_string());
            EXPECT_EQ(plain["value"].get<std::string>(), hostile);
            EXPECT_EQ(plain["list"][0].get<std::string>(), hostile);
        }
    }
}

TEST(YamlScalarTest, TokensAndNumbersAreQuoted)
{
    for (const char* token : {"0123", "1e3", "yes", "on", "Off", "y", "n", "null", "~", "true", "2001-12-14",
                              "-1", ".inf", "<<", "="}) {
        SCOPED_TRACE(token);
        const std::string scalar = yaml::stringScalar(token);
        EXPECT_EQ(scalar.front(), '"');
        // yaml-cpp tags a quoted scalar "!" and a plain one "?", so this confirms that the parser,
        // too, sees the token as explicitly text.
        EXPECT_EQ(YAML::Load("k: " + scalar)["k"].Tag(), "!");
    }
}

TEST(YamlScalarTest, OrdinaryTextsStayPlain)
{
    for (const char* text : {"♻️ 自动选择", "GEOIP,CN,DIRECT", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "aes-256-gcm",
                             "example.com", "/ws-path", "h2", "http/1.1", "Vemra", "url-test",
                             "select", "DOMAIN-SUFFIX,google.com,🔒 前置代理", "$app_name"}) {
        // Equality with the input means no quotes were added. Commas, inner spaces, slashes and
        // emoji are harmless in a block scalar, and quoting them would only make rules and names
        // harder to read.
        EXPECT_EQ(yaml::stringScalar(text), text);
    }
}

TEST(YamlScalarTest, ValuesOfOtherTypes)
{
    EXPECT_EQ(yaml::scalar(Json(true)), "true");
    EXPECT_EQ(yaml::scalar(Json(false)), "false");
    // Null becomes an empty quoted string, so it reads back as text and not as null.
    EXPECT_EQ(yaml::scalar(Json(nullptr)), "\"\"");
    EXPECT_EQ(yaml::scalar(Json(6789)), "6789");
    EXPECT_EQ(yaml::scalar(Json(-3)), "-3");
    // The fraction is kept, so a floating-point value does not turn into an integer when read
    // back.
    EXPECT_EQ(yaml::scalar(Json(1.0)), "1.0");
    EXPECT_EQ(yaml::scalar(Json(2.5)), "2.5");
    // A list standing as one item becomes a flow list whose texts are always quoted.
    EXPECT_EQ(yaml::scalar(Json::array({"a", 1, "b,c"})), "[\"a\", 1, \"b,c\"]");
    // Line break and tab become two-character escapes, which keeps a quoted scalar on one line.
    EXPECT_EQ(yaml::quoted("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
}

// Compares the exact text, so indentation, quoting and key order are all fixed here; the
// round-trip tests would accept any equivalent layout.
TEST(ClashYamlWriterTest, Layout)
{
    struct Case {
        const char* what;
        Json document;
        std::string expected;
    };
    Json proxy = Json::object();
    proxy["name"] = "A";
    proxy["type"] = "vless";
    proxy["alpn"] = Json::array({"h2"});
    // A braced list made up solely of pairs that start with a string becomes an object, so headers
    // is a map inside a map and exercises two further levels of indentation.
    proxy["ws-opts"] = Json{{"path", "/p"}, {"headers", Json{{"Host", "h.example"}}}};
    Json dns = Json::object();
    dns["enable"] = true;
    dns["nameserver"] = Json::array({"https://doh.pub/dns-query"});
    // Each level indents by two spaces, list items included. A map inside a list puts its first
    // key on the dash line and aligns the others with it: "  - name: A", then four spaces before
    // "type". Empty containers need {} or [], since a bare "key:" would read as null. An empty
    // document gives empty text.
    const std::vector<Case> cases = {
        {"top scalars", Json{{"mixed-port", 6789}, {"allow-lan", true}}, "mixed-port: 6789\nallow-lan: true\n"},
        {"rules", Json{{"rules", Json::array({"GEOIP,CN,DIRECT", "MATCH,Vemra"})}},
         "rules:\n  - GEOIP,CN,DIRECT\n  - MATCH,Vemra\n"},
        {"proxy entry", Json{{"proxies", Json::array({proxy})}},
         "proxies:\n  - name: A\n    type: vless\n    alpn:\n      - h2\n    ws-opts:\n      path: /p\n"
         "      headers:\n        Host: h.example\n"},
        {"nested map", Json{{"dns", dns}}, "dns:\n  enable: true\n  nameserver:\n    - \"https://doh.pub/dns-query\"\n"},
        {"empty map and list", Json{{"ws-opts", Json::object()}, {"proxy-groups", Json::array()}},
         "ws-opts: {}\nproxy-groups: []\n"},
        {"empty map item", Json{{"list", Json::array({Json::object(), "x"})}}, "list:\n  - {}\n  - x\n"},
        {"null", Json{{"k", nullptr}}, "k: \"\"\n"},
        {"controller", Json{{"external-controller", "127.0.0.1:9090"}}, "external-controller: \"127.0.0.1:9090\"\n"},
        {"blank at end", Json{{"name", "HK "}}, "name: \"HK \"\n"},
        {"digits password", Json{{"password", "0123"}}, "password: \"0123\"\n"},
        {"quote and colon", Json{{"v", "a\"b:c"}}, "v: \"a\\\"b:c\"\n"},
        {"group name", Json{{"name", "♻️ 自动选择"}}, "name: ♻️ 自动选择\n"},
        {"empty", Json::object(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(write(c.document), c.expected);
    }
}

TEST(ClashYamlWriterTest, DeepTreeRoundTripsThroughTheReader)
{
    Json document = Json::parse(R"({
        "mixed-port": 6789,
        "dns": {"enable": true, "fallback-filter": {"geoip": true, "geoip-code": "CN"}, "nameserver": ["1.1.1.1"]},
        "proxies": [{"name": "n1", "type": "vmess", "port": 443, "alterId": 0,
                     "http-opts": {"path": ["/"], "headers": {"Host": ["a.example"]}},
                     "nested": [[1, "x"], {"k": "v"}]}],
        "proxy-groups": [{"name": "G", "type": "select", "proxies": ["n1", "DIRECT"]}],
        "rules": ["MATCH,G"],
        "ratio": 0.5
    })");
    const std::string text = write(document);
    // YAML forbids tabs in indentation.
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // Ordered objects compare entry by entry in sequence, so this also fails if the writer or the
    // reader changes the order of keys.
    EXPECT_EQ(SubscriptionService::readPlainYaml(QString::fromStdString(text)), document) << text;
}

}  // namespace
}  // namespace app::test
