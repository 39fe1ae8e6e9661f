// The user's custom routing rules: parsing, merging, the stored state and remote lists.

#include "config/secure_storage.h"
#include "platform/reply_limits.h"
#include "proxy/custom_rules_service.h"
#include "proxy/plain_text_get.h"

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "fakes/hostile_panel.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// Checks the custom rules from text to storage: one line parsed alone, the fingerprint, then whole
// add, refresh, remove and restart cycles against a local HTTP server, and last the capped
// download underneath. The cycle tests share one process-wide service, so the fixture resets it
// before each test and a replaced fetcher has to be put back. Added URLs are fetched, parsed and
// merged behind the local rules, and the result is read both from the service and straight from
// secure storage.
TEST(CustomRulesParseTest, Lines)
{
    LogCapture logs;
    const std::vector<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("payload:"), {}},
        {QStringLiteral("# comment"), {}},
        {QStringLiteral("- DOMAIN-SUFFIX,example.com"), {QStringLiteral("DOMAIN-SUFFIX,example.com,Vemra")}},
        {QStringLiteral("  domain-keyword,ads,DIRECT  \r"), {QStringLiteral("domain-keyword,ads,DIRECT")}},
        {QStringLiteral("IP-CIDR,10.0.0.0/8,NO-RESOLVE"), {QStringLiteral("IP-CIDR,10.0.0.0/8,Vemra,no-resolve")}},
        {QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"), {QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve")}},
        {QStringLiteral("GEOIP,CN"), {QStringLiteral("GEOIP,CN,Vemra")}},
        // MATCH has no value: its second field is already the target.
        {QStringLiteral("MATCH,DIRECT"), {QStringLiteral("MATCH,DIRECT")}},
        {QStringLiteral("MATCH"), {}},
        {QStringLiteral("PROCESS-NAME,app.exe,DIRECT"), {}},
        {QStringLiteral("DOMAIN ,example.com"), {}},
        {QStringLiteral("- # note"), {}},
        {QStringLiteral("DOMAIN,"), {}},
        {QStringLiteral("DOMAIN,a.com\x0b,DIRECT"), {}},
        {QStringLiteral("DOMAIN,a.com\u2028x,DIRECT"), {}},
        {QStringLiteral("DOMAIN,a.com,DIRECT\rDOMAIN,b.com,DIRECT"), {}},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(CustomRulesService::parseRules(line), expected) << line.toStdString();
    // Malformed rules and unknown types are logged differently. The dash is already gone from the
    // logged text, so "- # note" is reported as the malformed rule "# note" and not taken for a
    // comment.
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 忽略格式错误的规则: MATCH")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 忽略未知规则类型: PROCESS-NAME,app.exe,DIRECT")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 忽略格式错误的规则: # note")));

    // Order is kept and nothing is removed as a duplicate.
    EXPECT_EQ(CustomRulesService::parseRules(QStringLiteral("GEOIP,CN,DIRECT\nGEOIP,CN,DIRECT\nDOMAIN,a.com")),
              (QStringList{QStringLiteral("GEOIP,CN,DIRECT"), QStringLiteral("GEOIP,CN,DIRECT"),
                           QStringLiteral("DOMAIN,a.com,Vemra")}));
}

// The digest is written out instead of computed, so a change in how text and URLs are joined
// before hashing fails here. The second check holds the text constant and adds one URL, which
// alone must change the result.
TEST(CustomRulesParseTest, Fingerprint)
{
    EXPECT_EQ(CustomRulesService::fingerprint(QString(), {}), QStringLiteral("b99834bc19bbad24580b3adfa04fb947"));  // md5("|")
    EXPECT_NE(CustomRulesService::fingerprint(QStringLiteral("a"), {}),
              CustomRulesService::fingerprint(QStringLiteral("a"), {QStringLiteral("u")}));
}

class CustomRulesServiceTest : public AppTest {
protected:
    // The service is a singleton that outlives each test, so rules left in its memory by an
    // earlier test would otherwise be merged into this one's.
    void SetUp() override
    {
        service().reset();
        server.start();
        // The "payload:" header yields no rule, so this list counts as 2.
        server.route(QStringLiteral("GET"), QStringLiteral("/a.list"),
                     FakeResponse::text("payload:\n  - DOMAIN-SUFFIX,a.example\n  - IP-CIDR,1.2.3.0/24,DIRECT,no-resolve\n",
                                        "text/plain"));
        // The second line has no known rule type and is dropped, so this list counts as 1.
        server.route(QStringLiteral("GET"), QStringLiteral("/b.list"), FakeResponse::text("GEOIP,JP,DIRECT\n中文,bad\n"));
        server.route(QStringLiteral("GET"), QStringLiteral("/missing"), FakeResponse::withStatus(404));
    }
    static CustomRulesService& service() { return CustomRulesService::instance(); }
    // Goes around the service to the storage itself, so a check proves what was written and not
    // merely what is held in memory.
    static std::optional<QString> stored(const char* key) { return awaitTask(secureRead(QString::fromLatin1(key))); }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }

    FakeHttpServer server;
};

TEST_F(CustomRulesServiceTest, LocalAndRemoteRulesAreMergedAndStored)
{
    LogCapture logs;
    awaitTask(service().setLocalRules(QStringLiteral("DOMAIN,local.example\n")));
    EXPECT_EQ(stored("custom_rules_local"), QStringLiteral("DOMAIN,local.example\n"));
    // The return value counts the rules of the added list alone: 2 here, although the merged list
    // then holds 3. The blanks around the URL are trimmed before it is stored, as the URL list
    // checked below shows.
    EXPECT_EQ(awaitTask(service().addRemoteUrl(QStringLiteral("  ") + url("/a.list") + QStringLiteral(" "))), 2);
    EXPECT_EQ(awaitTask(service().addRemoteUrl(url("/b.list"))), 1);
    // Local rules come first, then the remote lists in the order their URLs were added: 1 + 2 + 1
    // = 4.
    const QStringList expected = {QStringLiteral("DOMAIN,local.example,Vemra"), QStringLiteral("DOMAIN-SUFFIX,a.example,Vemra"),
                                  QStringLiteral("IP-CIDR,1.2.3.0/24,DIRECT,no-resolve"), QStringLiteral("GEOIP,JP,DIRECT")};
    EXPECT_EQ(service().mergedRules(), expected);
    EXPECT_EQ(nlohmann::json::parse(stored("custom_rules_cached_merged")->toStdString()).size(), 4u);
    // The hash covers the raw local text, final newline included, and the trimmed URLs, not the
    // parsed rules.
    EXPECT_EQ(stored("custom_rules_hash"),
              CustomRulesService::fingerprint(QStringLiteral("DOMAIN,local.example\n"), {url("/a.list"), url("/b.list")}));
    const auto urls = nlohmann::json::parse(stored("custom_rules_remote_urls")->toStdString());
    EXPECT_EQ(urls, nlohmann::json::array({url("/a.list").toStdString(), url("/b.list").toStdString()}));

    // Already there (with blanks around it), or answering 404: -1 and nothing stored.
    EXPECT_EQ(awaitTask(service().addRemoteUrl(QStringLiteral(" ") + url("/a.list"))), -1);
    EXPECT_TRUE(logs.contains(QStringLiteral("URL 已存在")));
    // Taken before the failing request, so that the comparison afterwards shows the cache was left
    // as it was.
    const auto cacheBefore = stored("custom_rules_remote_cache");
    EXPECT_EQ(awaitTask(service().addRemoteUrl(url("/missing"))), -1);
    EXPECT_EQ(stored("custom_rules_remote_cache"), cacheBefore);
    EXPECT_EQ(awaitTask(service().addRemoteUrl(QStringLiteral("  "))), -1);

    // A second start reads the stored state without merging again.
    service().reset();
    // The reset empties only the memory; everything checked next has to come back from storage.
    awaitTask(service().init());
    EXPECT_EQ(service().localRules(), QStringLiteral("DOMAIN,local.example\n"));
    EXPECT_EQ(service().remoteUrls().size(), 2);
    EXPECT_EQ(service().mergedRules(), expected);

    // Removing a URL also takes its rules out of the merged list and updates the stored hash,
    // which ends up equal to that of the local text with no URLs.
    awaitTask(service().removeRemoteUrl(url("/a.list")));
    awaitTask(service().removeRemoteUrl(url("/b.list")));
    EXPECT_EQ(service().mergedRules(), QStringList{QStringLiteral("DOMAIN,local.example,Vemra")});
    EXPECT_EQ(stored("custom_rules_hash"), CustomRulesService::fingerprint(QStringLiteral("DOMAIN,local.example\n"), {}));
}

TEST_F(CustomRulesServiceTest, RefreshKeepsTheOldRulesOfAFailingUrl)
{
    EXPECT_EQ(awaitTask(service().addRemoteUrl(url("/a.list"))), 2);
    // Registering the same path again replaces its answer, so the URL the service knows now fails.
    server.route(QStringLiteral("GET"), QStringLiteral("/a.list"), FakeResponse::withStatus(500));
    awaitTask(service().refreshRemoteRules());
    // Still the two rules of the first download: a failed refresh must not leave the user without
    // the rules of that list.
    EXPECT_EQ(service().mergedRules().size(), 2);
    // A successful refresh replaces the list's old rules instead of adding to them, which leaves 1
    // rule and not 3.
    server.route(QStringLiteral("GET"), QStringLiteral("/a.list"), FakeResponse::text("DOMAIN,new.example,DIRECT\n"));
    awaitTask(service().refreshRemoteRules());
    EXPECT_EQ(service().mergedRules(), QStringList{QStringLiteral("DOMAIN,new.example,DIRECT")});
}

TEST_F(CustomRulesServiceTest, FetchTimesOutAndUndecodableStateIsReplaced)
{
    LogCapture logs;
    server.route(QStringLiteral("GET"), QStringLiteral("/slow"), [](const RecordedRequest&) {
        FakeResponse r = FakeResponse::text("DOMAIN,a.com");
        r.hang = true;
        return r;
    });
    // Ignores the timeout the service passes and uses 200 ms, so the hanging answer ends the test
    // quickly.
    service().setFetcher([](QString u, std::chrono::milliseconds) {
        return plainGetText(std::move(u), std::chrono::milliseconds(200));
    });
    // A failed fetch comes back as an empty optional, not as an exception the caller has to catch.
    EXPECT_FALSE(awaitTask(service().fetchRemoteRules(url("/slow"))).has_value());
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 获取远程规则失败: ") + url("/slow") + QStringLiteral(", 错误: ")));
    // The short timeout would otherwise stay in the shared service; this fetcher honours the
    // timeout it is given.
    service().setFetcher([](QString u, std::chrono::milliseconds t) { return plainGetText(std::move(u), t); });

    // Two kinds of damage: the URL list is no JSON at all, while the cached rules are valid JSON
    // whose elements are numbers instead of strings. Start-up has to finish with empty lists in
    // both cases and log each one.
    awaitTask(secureWrite(QStringLiteral("custom_rules_remote_urls"), QStringLiteral("{not json")));
    awaitTask(secureWrite(QStringLiteral("custom_rules_cached_merged"), QStringLiteral("[1, 2]")));
    awaitTask(service().init());
    EXPECT_TRUE(service().remoteUrls().isEmpty());
    EXPECT_TRUE(service().mergedRules().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 解析远程 URL 列表失败: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[CustomRulesService] 解析缓存规则失败: ")));
}

// The content type names no charset, so the non-ASCII domain only survives if the body is decoded
// as UTF-8 by default.
TEST_F(CustomRulesServiceTest, RemoteListWithoutCharsetIsUtf8)
{
    server.route(QStringLiteral("GET"), QStringLiteral("/utf8"),
                 FakeResponse::text("DOMAIN-SUFFIX,例子.测试,DIRECT\n", "text/plain"));
    const auto rules = awaitTask(service().fetchRemoteRules(url("/utf8")));
    ASSERT_TRUE(rules.has_value());
    EXPECT_EQ(*rules, QStringList{QStringLiteral("DOMAIN-SUFFIX,例子.测试,DIRECT")});
}

// A remote list is read like a subscription: a body past its cap ends the download, announced or not.
// A length announced past the subscription cap is refused before any of the body is read; the bytes
// of a body that announces nothing are counted against a small cap set for the test, so that the
// bound is proven with a megabyte rather than tens of them.
TEST(PlainGetTextTest, ABodyOverTheCapIsRefused)
{
    HostilePanel hostile;
    hostile.start();
    constexpr qint64 k40MB = 40LL * 1024 * 1024;
    constexpr qint64 cap = ReplyLimits::kMiB;
    hostile.route("/announced-40MB", HostilePanel::Reply::huge(k40MB));
    // One byte past the cap, the smallest body that must be refused.
    hostile.route("/announced", HostilePanel::Reply::huge(cap + 1));
    // The false leaves the length unannounced, so only counting the received bytes can stop this
    // download.
    hostile.route("/silent", HostilePanel::Reply::huge(cap + 1, false));
    hostile.route("/announced-at-cap", HostilePanel::Reply::huge(cap));
    hostile.route("/silent-at-cap", HostilePanel::Reply::huge(cap, false));
    const auto url = [&](const char* path) { return hostile.apiUrl() + QString::fromLatin1(path); };
    // The exception text is compared as well, because a timeout or a broken connection would also
    // throw; only the text naming this cap proves that the limit ended the download.
    const auto expectRefused = [&](const char* path, qint64 maxBytes) {
        try {
            awaitTask(plainGetText(url(path), std::chrono::seconds(60), maxBytes));
            ADD_FAILURE() << path << " was read whole";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), ReplyLimits::tooLargeText(maxBytes)) << path;
        }
    };
    // the cap in force without a test's own: the subscription's
    try {
        // Without a third argument the default cap applies, and the expected text names the
        // subscription limit.
        awaitTask(plainGetText(url("/announced-40MB"), std::chrono::seconds(60)));
        ADD_FAILURE() << "40 MB were read whole";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), ReplyLimits::tooLargeText(ReplyLimits::kSubscriptionBytes));
    }
    expectRefused("/announced", cap);
    expectRefused("/silent", cap);
    // a body of exactly the cap is read whole, announced or not
    for (const char* path : {"/announced-at-cap", "/silent-at-cap"}) {
        // Together with the cap + 1 cases this fixes the boundary: the limit itself is allowed,
        // and refusal starts one byte later.
        const PlainTextReply reply = awaitTask(plainGetText(url(path), std::chrono::seconds(60), cap));
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.text.size(), cap) << path;
    }
}

}  // namespace
}  // namespace app::test
