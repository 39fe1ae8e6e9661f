// What YAML aliases expand to: every road that reads YAML (the proxies reader with its quick and its
// parser road, whole documents for templates, the subscription's nodes, the SSPanel raw proxies)
// counts an alias at its anchor's whole size and refuses a document whose expansion passes the
// bounds, while the anchors and merge keys of real subscriptions and templates read as before.
#include "common/log_capture.h"
#include "proxy/clash_config_service.h"
#include "proxy/clash_proxy_fast_reader.h"
#include "proxy/clash_proxy_reader.h"
#include "proxy/subscription_service.h"
#include "subscription_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

const QString kRefusedLine = QStringLiteral("YAML 解析失败: YAML 内容过多，整个文档不予采用");

std::string repeated(const char* item, int times, const char* separator = ", ")
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        if (i > 0)
            text += separator;
        text += item;
    }
    return text;
}

struct Hostile {
    const char* what;
    std::string document;
};

std::vector<Hostile> hostileDocuments()
{
    const std::string big = "pad: &big " + std::string(1000000, 'x') + "\n";
    const char* entry = "{name: n, type: ss, server: s.example, port: 443, cipher: aes-256-gcm, password: p";
    std::string everyEntry = big + "proxies:\n";
    for (int i = 0; i < 3000; ++i)
        everyEntry += "  - {name: n" + std::to_string(i) + ", type: ss, server: s.example, port: 443, password: p, pad: *big}\n";
    std::string merged = "base: &base {type: ss, server: s.example, port: 443, password: p, pad: " + std::string(1000000, 'y')
        + "}\nproxies:\n";
    for (int i = 0; i < 3000; ++i)
        merged += "  - {<<: *base, name: m" + std::to_string(i) + "}\n";
    // Ten thousand values of 1 KB each after four levels: the bytes pass their bound long before the values do.
    std::string kilobytes = "k0: &k0 " + std::string(1024, 'k') + "\n";
    for (int level = 1; level <= 5; ++level) {
        const std::string previous = "*k" + std::to_string(level - 1);
        kilobytes += "k" + std::to_string(level) + ": &k" + std::to_string(level) + " [" + repeated(previous.c_str(), 10) + "]\n";
    }
    kilobytes += std::string("proxies:\n  - ") + entry + ", pad: *k5}\n";
    return {
        {"one entry refers to a 1 MB anchor 3,000 times", subscription_fixtures::aliasBombBody(3000).toStdString()},
        {"3,000 entries refer to a 1 MB anchor (the first ones complete)", everyEntry},
        {"3,000 entries merge a map that holds 1 MB", merged},
        {"aliases of aliases (billion laughs)", subscription_fixtures::laughsBody(9).toStdString()},
        {"aliases of aliases over a 1 KB text", kilobytes},
        {"a 1 MB anchor used as keys", big + "proxies:\n  - " + entry + ", opts: {" + repeated("*big : 1", 40) + "}}\n"},
        {"the list of proxies itself an alias of a large list",
         "all: &all [" + repeated("{name: a, type: ss, server: s.example, port: 1, password: p}", 2000) + "]\n"
             "more: &more [" + repeated("*all", 500) + "]\nproxies: *more\n"},
    };
}

TEST(YamlExpansion, HostileDocumentsAreRefusedOnEveryRoad)
{
    for (const Hostile& c : hostileDocuments()) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(c.document.size(), 2u * 1024 * 1024) << "a small document";

        // The quick reader declines every anchor; both roads then end at the bound.
        EXPECT_FALSE(ClashProxyFastReader::read(c.document).has_value());
        for (const ClashProxyReader::Result& read :
             {ClashProxyReader::read(c.document), ClashProxyReader::readWithParser(c.document)}) {
            EXPECT_EQ(read.error, QStringLiteral("YAML 内容过多"));
            EXPECT_TRUE(read.refused);
            EXPECT_TRUE(read.entries.empty()) << "nothing of a refused document is kept";
        }

        // Whole documents (templates).
        try {
            (void)ClashProxyReader::readDocument(c.document);
            ADD_FAILURE() << "the whole document was read";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "YAML 内容过多");
        }

        // The subscription's nodes and the SSPanel road's raw proxies.
        const QString text = QString::fromStdString(c.document);
        LogCapture logs;
        EXPECT_TRUE(SubscriptionService::parseSubscription(text).isEmpty());
        EXPECT_TRUE(logs.contains(kRefusedLine)) << logs.joined().left(2000).toStdString();
        logs.clear();
        EXPECT_TRUE(ClashConfigService::extractRawProxies(text).empty());
        EXPECT_TRUE(logs.contains(QStringLiteral("[SubscriptionService] ⚠️ ") + kRefusedLine));
    }
}

// An anchor of the longest scalar allowed, used again and again: every use counts its whole length, and
// the document is read up to the byte bound and refused one use past it.
TEST(YamlExpansion, TheByteBoundLiesWhereTheCopiesPassIt)
{
    static_assert(ClashProxyReader::kMaxBytes == 32 * ClashProxyReader::kMaxScalarBytes);
    const auto document = [](int uses) {
        return "pad: &big " + std::string(ClashProxyReader::kMaxScalarBytes, 'x')
            + "\nproxies:\n  - {name: n, type: ss, server: s.example, port: 1, password: p, pad: ["
            + repeated("*big", uses) + "]}\n";
    };
    // The anchor and 30 copies: 31 MiB and a few bytes of keys.
    const ClashProxyReader::Result within = ClashProxyReader::read(document(30));
    EXPECT_TRUE(within.error.isEmpty()) << within.error.toStdString();
    ASSERT_EQ(within.entries.size(), 1u);
    EXPECT_EQ(within.entries[0]["pad"].size(), 30u);
    EXPECT_EQ(within.entries[0]["pad"][29].get_ref<const std::string&>().size(), ClashProxyReader::kMaxScalarBytes);
    EXPECT_EQ(ClashProxyReader::readDocument(document(30))["proxies"][0]["pad"].size(), 30u);

    const ClashProxyReader::Result past = ClashProxyReader::read(document(31));
    EXPECT_TRUE(past.refused);
    EXPECT_EQ(past.error, QStringLiteral("YAML 内容过多"));
    EXPECT_THROW((void)ClashProxyReader::readDocument(document(31)), std::runtime_error);
}

// Panels that write their proxies with one anchored map of shared settings and a merge key per entry.
TEST(YamlExpansion, MergeKeysOfRealSubscriptionsReadAsBefore)
{
    constexpr int kEntries = 2000;
    std::string flow = "x-defaults: &defaults {type: vmess, port: 443, uuid: b831381d-6324-4d53-ad4f-8cda48b30811, "
                       "alterId: 0, cipher: auto, udp: true, tls: true, network: ws, ws-opts: {path: /ray, headers: {Host: cdn.example}}}\n"
                       "proxies:\n";
    std::string block = "x-defaults: &defaults\n  type: vmess\n  port: 443\n  uuid: b831381d-6324-4d53-ad4f-8cda48b30811\n"
                        "  alterId: 0\n  cipher: auto\n  udp: true\n  tls: true\n  network: ws\n"
                        "  ws-opts:\n    path: /ray\n    headers:\n      Host: cdn.example\n"
                        "proxies:\n";
    for (int i = 0; i < kEntries; ++i) {
        const std::string n = std::to_string(i);
        flow += "  - {<<: *defaults, name: '香港 " + n + "', server: hk" + n + ".example, port: " + std::to_string(1000 + i) + "}\n";
        block += "  - <<: *defaults\n    name: '香港 " + n + "'\n    server: hk" + n + ".example\n    port: " + std::to_string(1000 + i) + "\n";
    }
    const Json expected = Json::parse(R"({"type": "vmess", "port": 1007, "uuid": "b831381d-6324-4d53-ad4f-8cda48b30811",
        "alterId": 0, "cipher": "auto", "udp": true, "tls": true, "network": "ws",
        "ws-opts": {"path": "/ray", "headers": {"Host": "cdn.example"}}, "name": "香港 7", "server": "hk7.example"})");
    for (const std::string& document : {flow, block}) {
        const ClashProxyReader::Result read = ClashProxyReader::read(document);
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        ASSERT_EQ(read.entries.size(), size_t(kEntries));
        EXPECT_EQ(read.entries[7], expected) << read.entries[7].dump();
        EXPECT_EQ(ClashProxyReader::readDocument(document)["proxies"], read.entries);

        LogCapture logs;
        const QList<ProxyNode> nodes = SubscriptionService::parseSubscription(QString::fromStdString(document));
        ASSERT_EQ(nodes.size(), kEntries);
        EXPECT_EQ(nodes[7].name(), QStringLiteral("香港 7"));
        EXPECT_EQ(nodes[7].port(), 1007);
        EXPECT_EQ(nodes[7].clashEntry()["ws-opts"], expected["ws-opts"]);
        EXPECT_EQ(ClashConfigService::extractRawProxies(QString::fromStdString(document)).size(), size_t(kEntries));
        EXPECT_FALSE(logs.contains(QStringLiteral("YAML 解析失败")));
    }
}

// Rule templates share their group settings through anchors; a large anchored value used a few times
// stays well inside the bound.
TEST(YamlExpansion, TemplatesWithAnchorsReadAsBefore)
{
    std::string groups;
    for (int i = 0; i < 50; ++i)
        groups += "  - {<<: *probe, name: 'G" + std::to_string(i) + "', proxies: *members}\n";
    const std::string text = "probe: &probe {type: url-test, url: 'http://www.gstatic.com/generate_204', interval: 300}\n"
                             "members: &members [DIRECT, REJECT]\n"
                             "note: &note " + std::string(500000, 'n') + "\n"
                             "copies: [*note, *note, *note, *note, *note, *note, *note, *note]\n"
                             "proxy-groups:\n" + groups +
                             "rules:\n  - &direct 'DOMAIN-SUFFIX,cn,DIRECT'\n  - *direct\n  - MATCH,G0\n";
    const Json document = SubscriptionService::readPlainYaml(QString::fromStdString(text));
    ASSERT_EQ(document["proxy-groups"].size(), 50u);
    EXPECT_EQ(document["proxy-groups"][49], Json::parse(R"({"type": "url-test", "url": "http://www.gstatic.com/generate_204",
        "interval": 300, "name": "G49", "proxies": ["DIRECT", "REJECT"]})"));
    EXPECT_EQ(document["copies"].size(), 8u);
    EXPECT_EQ(document["copies"][7].get_ref<const std::string&>().size(), 500000u);
    EXPECT_EQ(document["rules"], Json::parse(R"(["DOMAIN-SUFFIX,cn,DIRECT", "DOMAIN-SUFFIX,cn,DIRECT", "MATCH,G0"])"));
}

}  // namespace
}  // namespace app::test
