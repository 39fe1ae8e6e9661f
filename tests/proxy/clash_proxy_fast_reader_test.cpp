// The quick reader of Clash YAML subscriptions against the YAML parser: for every text, either the
// quick reader declines or its result is exactly the parser's (entries, key order, scalar types,
// skipped items, flags). Hand-written tricky texts, generated and mutated texts from a fixed seed,
// and the benchmark's large subscriptions.
#include "proxy/clash_proxy_fast_reader.h"
#include "proxy/clash_proxy_reader.h"
#include "subscription_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Texts from a fixed table and from random generators run through declinedOrSame(), which puts the
// results of both readers into one line of text each and compares those lines. A decline counts as
// success there, so the tests also record whether a text was accepted and check that against the
// table's flag or a minimum share; otherwise a reader that declines everything would pass. The
// generators call each other recursively and draw from one Random passed by reference, so one more
// draw anywhere changes the texts that come after it.
std::string describe(const ClashProxyReader::Result& r)
{
    // This line defines what "same" means for the tests: a field of Result that is not written
    // here is not compared. The two flags come out as 0 or 1.
    return "entries=" + r.entries.dump() + " skipped=" + std::to_string(r.skippedItems)
        + " list=" + std::to_string(r.hasProxiesList) + " map=" + std::to_string(r.isMap)
        + " error=" + r.error.toStdString();
}

// The quick reader declined, or gave exactly what the parser gives. Entries are compared in their
// JSON form, which keeps the key order and tells 1 from 1.0 and "1"; a text the parser stops on
// must never be accepted.
::testing::AssertionResult declinedOrSame(const std::string& text, bool* accepted = nullptr)
{
    const std::optional<ClashProxyReader::Result> quick = ClashProxyFastReader::read(text);
    // Set before the first return, so the caller learns which road was taken even when the
    // comparison fails.
    if (accepted)
        *accepted = quick.has_value();
    // Nothing is compared for a declined text. A caller that expects the quick road has to look at
    // accepted itself.
    if (!quick)
        return ::testing::AssertionSuccess();
    const ClashProxyReader::Result parsed = ClashProxyReader::readWithParser(text);
    if (describe(*quick) == describe(parsed))
        return ::testing::AssertionSuccess();
    // The full text goes into the message so that a failing generated text can be copied into the
    // table as a case of its own.
    return ::testing::AssertionFailure() << "text:\n"
                                         << text << "\nquick:  " << describe(*quick)
                                         << "\nparser: " << describe(parsed);
}

struct Case
{
    const char* name;
    std::string text;
    bool quick;  // the quick reader is expected to take the text
};

// The list comes after an unrelated key, so the reader has to get past that one first. The items
// bring their own indentation and line breaks; both "  - " and "- " are good under a key in column
// 0.
std::string proxies(const std::string& items) { return "mixed-port: 7890\nproxies:\n" + items; }

const std::vector<Case>& cases()
{
    // A false flag says nothing about whether the YAML is valid: anchors and multi-line scalars
    // are fine for the parser, while an unclosed map is not, and the quick reader leaves both to
    // it. When adding bytes, note that a \x escape in a C++ literal swallows each hex digit after
    // it; in "\x7Fq" the q ends it. In the raw string the backslashes reach the reader unchanged,
    // so \0 there is two characters and does not cut the text short.
    static const std::vector<Case> table = {
        // The shapes that the quick reader takes.
        {"flow entries", proxies("  - {name: a, type: ss, port: 443, plugin-opts: {mode: websocket}, alpn: [h2, http/1.1]}\n"
                                 "  - { name: b , type: vmess, ws-opts: { path: /ray?ed=2048, headers: { Host: h.example } } }\n"),
         true},
        {"double-quoted escapes",
         proxies(R"(  - {name: "q\"b\\c\/d\x41\u00e9\U0001F600\n\t\0\a\b\v\f\r\e\ \N\_\L\P", type: ss})" "\n"), true},
        {"single quotes doubled", proxies("  - {name: 'it''s', password: '''', x: '', y: 'a''''b'}\n"), true},
        {"hash inside quotes and plain", proxies("  - {name: 'a # b', x: \"c #d\", y: e#f}\n"), true},
        {"colons in values",
         proxies("  - {server: http://x:1, b: \"::1\", c: '::1', d: a:b:c, e: 2001:db8::1}\n"
                 "  - name: v6\n    server: ::1\n    url: http://x:1/p?q=1\n"),
         true},
        {"unicode and emoji names", proxies("  - {name: 🇭🇰 香港 01 | 1x, type: ss}\n  - name: 日本 ⚡ 02\n    type: ss\n"), true},
        {"numbers",
         proxies("  - {a: 0x1F, b: 1e3, c: .5, d: -0, e: +12, f: 0123, g: 1_000, h: 0o17, i: 1.5e-3, j: -.inf, "
                 "k: .NaN, l: 12345678901234567890, m: 0x, n: 1e, o: 0, p: -12, q: 3., r: +.5, s: 0xZZ, t: 1e400}\n"),
         true},
        {"booleans", proxies("  - {a: true, b: True, c: TRUE, d: yes, e: on, f: tRue, g: false, h: FALSE, i: 'true'}\n"), true},
        {"nulls", proxies("  - {a: ~, b: null, c: Null, d: NULL, e: , f: nUll, g: '~'}\n  - name: x\n    h:\n    i: ~\n"),
         true},
        {"trailing commas", proxies("  - {a: 1, b: [x, y,], }\n"), true},
        {"empty flow collections", proxies("  - {a: {}, b: [], c: { }, d: [ ]}\n  - {}\n"), true},
        {"nested lists of maps", proxies("  - {a: [{b: 1}, {c: [2, {d: 3}]}], e: [[1, 2], []]}\n"), true},
        {"CRLF line ends", "mixed-port: 7890\r\nproxies:\r\n  - {name: a, port: 1}\r\n  - name: b\r\n    port: 2\r\n", true},
        {"byte-order mark", "\xEF\xBB\xBFproxies:\n  - {name: a}\n", true},
        {"comments after items and between lines",
         "# head\nproxies: # the list\n  - {name: a} # after\n# between\n  - name: b # after a key\n"
         "      # deeper comment\n    port: 1\n  # last\nrules: []\n",
         true},
        {"quoted comma in a name", proxies("  - {name: 'a,b', type: ss}\n  - {name: \"c, d\", type: ss}\n"), true},
        {"no proxies key", "port: 7890\nrules:\n  - MATCH,DIRECT\n", true},
        {"proxies inline empty", "proxies: []\n", true},
        {"proxies inline with a scalar item", "proxies: [ {name: a}, b, [c] ]\n", true},
        {"proxies null", "proxies:\nrules: [a]\n", true},
        {"proxies scalar", "proxies: none\n", true},
        {"block entries, nested maps and lists",
         proxies("- name: a\n  type: vmess\n  ws-opts:\n    path: /ray\n    headers:\n      Host: h.example\n"
                 "  alpn:\n  - h2\n  - http/1.1\n  smux:\n    enabled: true\n    padding: {a: 1}\n"
                 "- name: b\n  list:\n    - x\n    - {y: 1}\n    - z: 2\n      w: 3\n"),
         true},
        {"scalar items and maps mixed", proxies("  - plain item\n  - 'quoted item'\n  - {name: a}\n  - [x]\n"), true},
        {"other top-level keys",
         "mixed-port: 7890\nallow-lan: false\nexternal-controller: 127.0.0.1:9090\ndns:\n  enable: true\n"
         "  nameserver:\n    - 223.5.5.5\n    - https://dns.example/dns-query\n  fallback-filter: {geoip: true, ipcidr: [240.0.0.0/4]}\n"
         "proxies:\n  - {name: a}\nproxy-groups:\n  - name: G\n    type: select\n    proxies:\n      - a\n      - DIRECT\n"
         "  - {name: H, type: url-test, proxies: [a], url: 'http://www.gstatic.com/generate_204', interval: 300}\n"
         "rules:\n  - DOMAIN-SUFFIX,google.com,G\n  - 'MATCH,G'\n  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve\n",
         true},
        {"spaces inside plain scalars", proxies("  - {name: a  b  , x: y}\n  - name: c   d   \n    e: f g\n"), true},
        {"comment after a block value", proxies("  - name: a # the name\n    port: 443 #port\n"), true},
        {"key with spaces before the colon", proxies("  - name  : a\n    port : 1\n"), true},
        {"more spaces after the dash", proxies("  -   name: a\n      port: 1\n"), true},
        {"empty values in block maps", proxies("  - name: a\n    b:    \n    c:\n"), true},
        {"keys of digits and odd plain keys", proxies("  - {1: a, null: b, true: c, a:b: d}\n  - x-y.z: 1\n"), true},
        {"information entries as panels write them",
         proxies("  - { name: '剩余流量：512.00 GB', type: ss, server: info.example.com, port: 443 }\n"), true},
        {"plain values with quotes and brackets in block",
         proxies("  - name: it's \"x\"\n    rule: DOMAIN,a.com,[G]\n    v: a{b}c\n"), true},
        {"last line without a line break", "proxies:\n  - {name: a}", true},

        // Shapes left to the parser.
        {"anchor and alias", proxies("  - &a {name: a}\n  - *a\n"), false},
        {"merge key", proxies("  - {<<: {a: 1}, name: b}\n"), false},
        {"tag", proxies("  - {name: !!str 1}\n"), false},
        {"block scalar", proxies("  - name: |\n      a\n"), false},
        {"folded block scalar", proxies("  - name: >\n      a\n"), false},
        {"multi-line plain scalar", proxies("  - name: a\n      b\n"), false},
        {"multi-line quoted scalar", proxies("  - {name: 'a\n      b'}\n"), false},
        {"multi-line flow map", proxies("  - {name: a,\n     port: 1}\n"), false},
        {"tab", proxies("  - {name:\ta}\n"), false},
        {"tab inside quotes", proxies("  - {name: 'a\tb'}\n"), false},
        {"question-mark key", proxies("  - ? name\n    : a\n"), false},
        {"document start marker", "---\n" + proxies("  - {name: a}\n"), false},
        {"document end marker", proxies("  - {name: a}\n") + "...\n", false},
        {"second document", proxies("  - {name: a}\n") + "---\nproxies: []\n", false},
        {"directive", "%YAML 1.1\n---\nproxies: []\n", false},
        {"duplicate key in an entry", proxies("  - {name: a, name: b}\n"), false},
        {"duplicate key in a block entry", proxies("  - name: a\n    name: b\n"), false},
        {"duplicate proxies key", "proxies:\n  - {name: a}\nproxies:\n  - {name: b}\n", false},
        {"quoted flow key", proxies("  - {\"name\": a}\n"), false},
        {"quoted block key", proxies("  - 'name': a\n"), false},
        {"flow key without value", proxies("  - {name, a: 1}\n"), false},
        {"adjacent colon in flow", proxies("  - {a:1}\n"), false},
        {"colon before a comma in flow", proxies("  - {a: x:,b}\n"), false},
        {"unclosed flow map", proxies("  - {name: a\n"), false},
        {"mapping value in a value", proxies("  - {a: b: c}\n"), false},
        {"mapping value in a block value", proxies("  - name: a: b\n"), false},
        {"pair in a flow list", proxies("  - {a: [b: c]}\n"), false},
        {"lone carriage return", "proxies:\r  - {name: a}\n", false},
        {"invalid UTF-8", proxies("  - {name: \xFF}\n"), false},
        {"overlong UTF-8", proxies("  - {name: \xC0\xAF}\n"), false},
        {"next-line character", proxies("  - {name: a\xC2\x85}\n"), false},
        {"line separator", proxies("  - {name: a\xE2\x80\xA8}\n"), false},
        {"byte-order mark inside", proxies("  - {name: a}\n\xEF\xBB\xBFrules: []\n"), false},
        {"control character", proxies("  - {name: a\x01}\n"), false},
        {"delete character", proxies("  - {name: abcdefghijklmnop\x7Fq}\n"), false},
        {"control character deep in a long line", proxies("  - {name: abcdefghijklmnopqrstuvwxyz0123\x1F}\n"), false},
        {"carriage return deep in a long line", proxies("  - {name: abcdefghijklmnopqrstuvwxyz0123}\r  - {}\n"), false},
        {"odd indentation of a key", proxies("  - name: a\n     port: 1\n"), false},
        {"odd indentation of an item", proxies("  - {name: a}\n   - {name: b}\n"), false},
        {"list item on the next line", proxies("  -\n    name: a\n"), false},
        {"list in a list", proxies("  - - a\n"), false},
        {"unknown escape", proxies("  - {name: \"\\q\"}\n"), false},
        {"escaped single quote", proxies("  - {name: \"\\'\"}\n"), false},
        {"surrogate escape", proxies("  - {name: \"\\ud800\"}\n"), false},
        {"short hex escape", proxies("  - {name: \"\\x4\"}\n"), false},
        {"escaped line break", proxies("  - {name: \"a\\\n  b\"}\n"), false},
        {"comment right after a quote", proxies("  - {name: 'a'}#c\n"), false},
        {"comment inside a flow map", proxies("  - {name: a #c\n    }\n"), false},
        {"top level is a list", "- a\n- b\n", false},
        {"top level indented", "  proxies: []\n", false},
        {"empty text", "", false},
        {"only comments", "# nothing\n", false},
        {"key too long", proxies("  - {" + std::string(300, 'k') + ": a}\n"), false},
        {"deep nesting", proxies("  - {a: " + std::string(40, '[') + std::string(40, ']') + "}\n"), false},
        {"dash alone as a value", proxies("  - {a: -}\n"), false},
        {"alias as a value", proxies("  - {a: *x}\n"), false},
        {"at sign", proxies("  - {a: @x}\n"), false},
        {"literal value on the key line", proxies("  - name: |-\n      a\n"), false},
    };
    return table;
}

TEST(ClashProxyFastReader, TrickyTextsAreReadAsTheParserReadsThemOrDeclined)
{
    // The checks in this loop do not stop the test, so one run shows each text that fails.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        bool accepted = false;
        EXPECT_TRUE(declinedOrSame(c.text, &accepted));
        // The road is checked apart from the result. If the reader learns a new shape, the case
        // fails here even though both results agree, until its flag is changed to true.
        EXPECT_EQ(accepted, c.quick) << (c.quick ? "expected the quick road" : "expected the parser");
    }
}

TEST(ClashProxyFastReader, ReadGoesTheQuickWayOnlyWhereItMatches)
{
    // One place decides: read() gives the parser's result for every table text.
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // This also covers the declined texts, which declinedOrSame() lets through unseen. Where
        // the parser stops with an error, read() must report the same error text, because
        // describe() includes it.
        EXPECT_EQ(describe(ClashProxyReader::read(c.text)), describe(ClashProxyReader::readWithParser(c.text)));
    }
}

// The expected values are written out here, so a mistake that both readers share would show up.
// The leading zero keeps 0443 a string, while 0 is an integer and 1e3 becomes 1000.0; True is a
// boolean, but yes stays text.
TEST(ClashProxyFastReader, ValuesKeepTheirTypesAndText)
{
    const std::string text = proxies(
        "  - {name: 'it''s', pw: \"a\\\"b\\u00e9\", port: 0443, alterId: 0, up: 1e3, tls: True, x: ~, y: yes}\n");
    const std::optional<ClashProxyReader::Result> quick = ClashProxyFastReader::read(text);
    // A decline must end the test here, since the next line reads through the optional.
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->entries.dump(),
              R"([{"name":"it's","pw":"a\"bé","port":"0443","alterId":0,"up":1000.0,"tls":true,"x":null,"y":"yes"}])");
}

// ---- generated texts ----

// A small deterministic generator (the standard distributions differ between libraries).
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : _state(seed)
    {
    }
    // A linear congruential step: the unsigned product wraps at 64 bits, which is well defined.
    // The low bits of such a state repeat after short periods, so the upper 31 are handed out,
    // giving values from 0 to 2147483647.
    std::uint32_t next()
    {
        _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(_state >> 33);
    }
    // Gives 0 to n - 1. For n = 0 it returns 0 without a draw, which also avoids a division by
    // zero.
    size_t below(size_t n) { return n == 0 ? 0 : next() % n; }
    // The percentage must lie between 0 and 100: chance(4) holds for the draws 0 to 3, while a
    // negative value would turn into a huge unsigned number and hold for each draw.
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    // The list must not be empty, because below(0) gives 0 and element 0 would not exist. The
    // result refers into the list, so the list has to outlive it.
    template <typename T>
    const T& pick(const std::vector<T>& items)
    {
        return items[below(items.size())];
    }

private:
    std::uint64_t _state;
};

// The keys must differ from each other, since Keys walks through this list to get distinct ones.
// Some look like numbers or null, or hold a blank or a colon, and still have to come out as plain
// text keys.
const std::vector<std::string> kKeys = {"name", "type", "server", "port", "password", "cipher", "udp", "uuid",
                                        "alterId", "tls", "sni", "ws-opts", "plugin-opts", "alpn", "path",
                                        "headers", "Host", "x-y", "1", "null", "a b", "a:b", "<", "名称"};

// Scalars as they may stand in a flow collection (and so in a block value too).
const std::vector<std::string> kFlowScalars = {
    "a", "ss", "443", "0443", "0x1F", "0o17", "1e3", ".5", "-0", "+12", "1_000", "-1.5e-3", "true", "True", "TRUE",
    "yes", "false", "~", "null", "Null", "NULL", "nUll", ".inf", "-.Inf", ".NaN", "12345678901234567890",
    "http://x:1/p?q=1", "2001:db8::1", "a#b", "a  b", "香港 01", "🇭🇰 HK", "'it''s'", "''", "'a # b'", "'a, b'",
    "\"q\\\"b\"", "\"\\u00e9\\x41\\U0001F600\"", "\"\\/\\\\\\n\"", "\"\"", "\"a, b\"", "\"::1\"", "-a", "x?y",
    "'a''''b'"};

// Scalars that YAML refuses or reads otherwise than they look, now and then.
const std::vector<std::string> kRiskyScalars = {"-", "a:", "@x", "*x", "&x y", "!x y", "\"\\q\"", "'open", "\"open",
                                                "a:,b", "%x", "`x", "? x", "a: b", "|", ">"};

// Scalars only a block context holds.
const std::vector<std::string> kBlockScalars = {"::1", "DOMAIN,a.com,[G]", "a{b}c", "a, b", "it's", "a #c", "a:b:c"};

// One risky scalar can send the whole document to the parser, so their share is kept at 4 percent;
// a larger one would push the number of accepted texts towards the minimum that the tests ask for.
std::string scalar(Random& random)
{
    return random.chance(4) ? random.pick(kRiskyScalars) : random.pick(kFlowScalars);
}

// Keys of one map: different ones, now and then one of them twice.
class Keys
{
public:
    explicit Keys(Random& random)
        : _random(random)
        , _next(random.below(kKeys.size()))
    {
    }
    // Walks the list in a circle from a random start: after the last key, index 23, comes 24 % 24
    // = 0, the first. The maps below have at most four entries, so the walk itself does not repeat
    // a key; a repeat comes from the 3 percent of free picks.
    std::string next()
    {
        if (_random.chance(3))
            return _random.pick(kKeys);
        return kKeys[_next++ % kKeys.size()];
    }

private:
    // Held by reference so that the draws made here advance the same sequence as those of the
    // callers.
    Random& _random;
    size_t _next;
};

// Declared ahead because maps and lists call it for their values and it calls them in turn.
std::string flowValue(Random& random, int depth);

std::string flowMap(Random& random, int depth)
{
    std::string out = random.chance(50) ? "{ " : "{";
    const size_t count = random.below(5);
    Keys keys(random);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += random.chance(80) ? ", " : ",";
        out += keys.next() + ": ";
        // In 5 percent of the entries the value is missing after the colon, which YAML reads as
        // null.
        if (!random.chance(5))
            out += flowValue(random, depth + 1);
    }
    // A trailing comma is allowed after an entry, but a comma alone in the braces is not YAML,
    // hence the test of count.
    if (count && random.chance(10))
        out += ",";
    out += random.chance(50) ? " }" : "}";
    return out;
}

std::string flowList(Random& random, int depth)
{
    std::string out = "[";
    const size_t count = random.below(4);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += ", ";
        out += flowValue(random, depth + 1);
    }
    if (count && random.chance(10))
        out += ",";
    return out + "]";
}

std::string flowValue(Random& random, int depth)
{
    // Beyond depth 3 a scalar is forced, which ends the recursion. A map at depth 1 asks for
    // values at depth 2, so collections nest three deep at most before the values at depth 4
    // become scalars.
    const size_t kind = depth > 3 ? 0 : random.below(10);
    if (kind == 8)
        return flowMap(random, depth);
    if (kind == 9)
        return flowList(random, depth);
    return scalar(random);
}

// Declared ahead for the recursion with blockValue(). The flag says that the first key follows a
// dash already written and needs no indentation.
std::string blockMap(Random& random, int indent, int depth, bool firstOnDashLine);

// A block value after "key:" in a map whose keys stand at indent.
std::string blockValue(Random& random, int indent, int depth)
{
    // Of the twelve draws, 0 to 3 give a flow scalar, 4 and 5 a scalar for block context, 6 and 7
    // a flow value, 8 nothing, 9 a nested map, and 10 and 11 a list. Each branch ends its text
    // with a line break, which the callers count on.
    const size_t kind = depth > 3 ? 0 : random.below(12);
    if (kind == 9)
        return "\n" + blockMap(random, indent + 2, depth + 1, false);
    if (kind == 10 || kind == 11) {
        const int dash = kind == 10 ? indent : indent + 2;  // a list in the key's column, or deeper
        std::string out = "\n";
        const size_t count = 1 + random.below(3);
        for (size_t i = 0; i < count; ++i) {
            out += std::string(static_cast<size_t>(dash), ' ') + "- ";
            // The dash and the blank after it take two columns, so the further keys of a map in
            // the item stand at dash + 2, right under its first key. With dash = 4 they are in
            // column 6.
            if (random.chance(40))
                out += blockMap(random, dash + 2, depth + 1, true);
            else
                out += (random.chance(70) ? scalar(random) : random.pick(kBlockScalars)) + "\n";
        }
        return out;
    }
    if (kind == 8)
        return random.chance(50) ? "\n" : " # empty\n";
    std::string value = kind < 4 ? scalar(random) : kind < 6 ? random.pick(kBlockScalars) : flowValue(random, depth);
    // The blank before the hash is needed: without it the hash would be part of a plain scalar and
    // not start a comment.
    if (random.chance(10))
        value += " # note";
    return " " + value + "\n";
}

std::string blockMap(Random& random, int indent, int depth, bool firstOnDashLine)
{
    std::string out;
    // There is at least one key, because a block map without entries has no written form of its
    // own.
    const size_t count = 1 + random.below(4);
    Keys keys(random);
    for (size_t i = 0; i < count; ++i) {
        if (i || !firstOnDashLine)
            out += std::string(static_cast<size_t>(indent), ' ');
        out += keys.next() + ":" + blockValue(random, indent, depth);
    }
    return out;
}

std::string generatedDocument(Random& random)
{
    std::string out;
    if (random.chance(50))
        out += "mixed-port: 7890\nallow-lan: " + scalar(random) + "\n";
    out += "proxies:\n";
    const bool indentless = random.chance(30);
    const std::string dash = indentless ? "- " : "  - ";
    // The column of the first key after the dash: 2 after "- " and 4 after "  - ". It has to agree
    // with the dash text above, or the second key of each block entry would be out of line.
    const int column = indentless ? 2 : 4;
    const size_t items = 1 + random.below(4);
    for (size_t i = 0; i < items; ++i) {
        out += dash;
        // About half of the items are flow maps; of the rest nine in ten are block maps and the
        // others bare scalars, which the readers have to handle as items that are not maps.
        if (random.chance(50))
            out += flowMap(random, 1) + (random.chance(10) ? " # item\n" : "\n");
        else if (random.chance(90))
            out += blockMap(random, column, 1, true);
        else
            out += scalar(random) + "\n";
        if (random.chance(10))
            out += "# between\n";
    }
    // Keys after the list check that the reader finds its end, also when the dashes stand in the
    // same column as these keys.
    if (random.chance(50))
        out += "proxy-groups:\n  - name: G\n    proxies: [" + scalar(random) + "]\nrules:\n  - MATCH,G\n";
    return out;
}

// Small damage: a token put in, a few bytes taken out or changed, a line repeated or moved in.
std::string mutated(Random& random, std::string text)
{
    static const std::vector<std::string> tokens = {
        " ", "  ", "\t", ":", ": ", "#", " #", "'", "''", "\"", "\\", "\\\"", ",", "{", "}", "[", "]", "-", "- ",
        "?", "? ", "&a ", "*a", "!", "!!str ", "|", ">", "\n", "\r\n", "\r", "\n  ", "\n    ", "0", "x", ".", "e",
        "~", "é", "😀", "\xFF", "\xC2\x85", "\xEF\xBB\xBF", "---", "...", "%", "@", "<<: ", "\x01", "null"};
    const size_t rounds = 1 + random.below(3);
    // An erase can use up the whole text, and then there is no line left to damage.
    for (size_t round = 0; round < rounds && !text.empty(); ++round) {
        // The position may equal the length, which means the end of the text; insert and erase
        // both accept that.
        const size_t at = random.below(text.size() + 1);
        switch (random.below(5)) {
        case 0:
        case 1:
            text.insert(at, random.pick(tokens));
            break;
        case 2:
            text.erase(at, 1 + random.below(3));
            break;
        case 3:
            // Overwriting needs an existing character, so the end position is left out. Only the
            // first byte of the token is used, so a token like é leaves a broken UTF-8 sequence
            // behind.
            if (at < text.size())
                text[at] = random.pick(tokens)[0];
            break;
        default: {
            // The search starts one before the position, so a line break counts as part of the
            // line it ends. In "ab\ncd" position 2 gives the line "ab\n", and position 4 finds the
            // break at 2 and gives "cd".
            const size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
            const size_t lineStart = start == std::string::npos ? 0 : start + 1;
            const size_t lineEnd = text.find('\n', lineStart);
            // The + 1 takes the line break along, so that the copy becomes a line of its own. A
            // last line without a break is simply doubled in place.
            const std::string line = text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos
                                                                                     : lineEnd - lineStart + 1);
            if (random.chance(50))
                text.insert(lineStart, line);  // a repeated line
            else
                text.insert(lineStart, random.chance(50) ? " " : "  ");  // moved in
            break;
        }
        }
    }
    return text;
}

TEST(ClashProxyFastReader, GeneratedTextsAreReadAsTheParserReadsThemOrDeclined)
{
    Random random(20261217);
    int accepted = 0;
    constexpr int kTexts = 3000;
    for (int i = 0; i < kTexts; ++i) {
        const std::string text = generatedDocument(random);
        bool quick = false;
        // The first difference ends the test. The number identifies the text only together with
        // the seed, as each text carries on from the generator state the previous one left.
        ASSERT_TRUE(declinedOrSame(text, &quick)) << "generated text " << i;
        accepted += quick ? 1 : 0;
    }
    // The generator mostly writes texts of the quick shapes: the comparison is not an empty one.
    EXPECT_GT(accepted, kTexts / 4);
}

TEST(ClashProxyFastReader, MutatedTextsAreReadAsTheParserReadsThemOrDeclined)
{
    Random random(4242);
    int accepted = 0;
    constexpr int kTexts = 6000;
    for (int i = 0; i < kTexts; ++i) {
        // The document is finished before the damage starts, and both draw from the same
        // generator.
        const std::string text = mutated(random, generatedDocument(random));
        bool quick = false;
        ASSERT_TRUE(declinedOrSame(text, &quick)) << "mutated text " << i;
        accepted += quick ? 1 : 0;
    }
    // The bar is lower than for undamaged texts, more than 600 of 6000, because many mutations
    // turn a text into a shape that is left to the parser.
    EXPECT_GT(accepted, kTexts / 10);
}

// A decline would still give right results through the parser, but without the speed the quick
// reader is there for, so here acceptance itself is required, for the inline and the block style.
TEST(ClashProxyFastReader, TheBenchmarkSubscriptionsTakeTheQuickRoad)
{
    for (const QByteArray& body : {subscription_fixtures::inlineYamlBody(10000), subscription_fixtures::blockYamlBody(10000)}) {
        const std::string text = body.toStdString();
        const std::optional<ClashProxyReader::Result> quick = ClashProxyFastReader::read(text);
        ASSERT_TRUE(quick);
        EXPECT_GE(quick->entries.size(), 10000u);
        const ClashProxyReader::Result parsed = ClashProxyReader::readWithParser(text);
        EXPECT_EQ(quick->entries, parsed.entries);
        // Needed besides the comparison above: the JSON library treats 1 and 1.0 as equal, while
        // their text differs, and the flags, skipped items and error are compared here too.
        EXPECT_EQ(describe(*quick), describe(parsed));
    }
}

}  // namespace
}  // namespace app::test
