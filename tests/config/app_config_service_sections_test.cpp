// Background loaders of the sections with a source of their own: quick links, campus network, update
// information, theme and SSPanel Metron settings, fetched by URL or DNS TXT from fakes on loopback.

#include "app_config_service_fixture.h"
#include "config/aes_cipher.h"
#include "config/crypto_config.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Encrypts the compact dump under the custom key pair and wraps it in Base64, the form that a
// loader has to recognise and undo. Base64 is plain ASCII, so callers can pass the result through
// toLatin1() without loss.
QString protectedText(const Json& document)
{
    const QByteArray cipher = AesCipher::cbcEncrypt(QByteArray::fromStdString(document.dump()),
                                                    CryptoConfig::customKey().toUtf8(), CryptoConfig::customIv().toUtf8());
    return QString::fromLatin1(cipher.toBase64());
}

// Entries are numbered from 0: links(2) gives the addresses ending in /0 and /1. Starting from
// Json::array() keeps links(0) an empty list instead of null.
Json links(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"name", "链接" + std::to_string(i)}, {"url", "https://link.example/" + std::to_string(i)}});
    return list;
}

}  // namespace

// Gives each test two separate servers, one in the role of the section URLs and one in that of the
// DNS resolver, so the recorded requests tell which source a loader asked. Neither has a route at
// first: a test registers its own before it calls initWith, because the loaders start during init.
class SectionLoaderTest : public ConfigServiceTest {
protected:
    void SetUp() override
    {
        ConfigServiceTest::SetUp();
        sources.start();
        doh.start();
        // The current settings are read back and changed in one field, so whatever the base SetUp
        // put there stays in force.
        Config::Settings settings = Config::settings();
        // This one address replaces the whole resolver list, so lookups go to the fake. Its path
        // must match the route in serveTxt.
        settings.dohResolvers = {doh.baseUrl() + QStringLiteral("/dns-query")};
        Config::setSettings(settings);
    }

    QString sourceUrl(const QString& path) const { return sources.baseUrl() + path; }
    // Json takes std::string but not QString, hence this second form for use inside document
    // literals.
    std::string source(const QString& path) const { return sourceUrl(path).toStdString(); }

    // The TXT record of a name, as one quoted character-string.
    void serveTxt(const Json& content)
    {
        // dump() without indentation puts no blank between tokens, so the structure of the
        // document cannot produce the quote, blank, quote sequence that separates two
        // character-strings of a record. Its own quotes stay unescaped.
        const std::string data = "\"" + content.dump() + "\"";
        // Type 16 is TXT and status 0 means no error. The same answer goes out whatever name is
        // asked, so a test that cares about the name has to look at the recorded request.
        doh.route(QStringLiteral("GET"), QStringLiteral("/dns-query"),
                  FakeResponse::json({{"Status", 0}, {"Answer", {{{"type", 16}, {"data", data}}}}}));
    }

    // init with the document, then waits until the background steps have had their turn.
    void initWith(const Json& document)
    {
        serveDocument(document);
        awaitTask(service().init());
        // A failed ASSERT in a helper leaves only the helper, and the calling test goes on. Tests
        // therefore wait for their own condition afterwards.
        ASSERT_TRUE(waitUntil([&] { return storageRequests() >= 2; }));
        // The fixed pause gives weight to checks that something did not happen, such as a request
        // count of 0 straight after this call.
        spinFor(150ms);
    }

    FakeHttpServer sources;
    FakeHttpServer doh;
};

// Walks through one failure of each kind and then a success: HTTP 500, an empty list, two links.
// The number of attempts is checked, the length of the waits is not.
TEST_F(SectionLoaderTest, QuickLinksAreRetriedTwiceWithGrowingWaits)
{
    int attempts = 0;
    sources.route(QStringLiteral("GET"), QStringLiteral("/links"), [&](const RecordedRequest&) {
        ++attempts;
        if (attempts == 1)
            return FakeResponse::withStatus(500);
        // An empty list is valid JSON, yet it counts as a failed attempt and leads to another one.
        if (attempts == 2)
            return FakeResponse::json(Json::array());
        return FakeResponse::json(links(2));
    });
    LogCapture log;
    initWith({{"quickLinks", {{"url", source("/links")}}}});
    ASSERT_TRUE(waitUntil([&] { return service().quickLinks().size() == 2; }));
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(log.count(QStringLiteral("[QuickLinks] ⚠️ 第 1 次加载失败: HTTP 500")), 1);
    EXPECT_EQ(log.count(QStringLiteral("次加载失败")), 1);  // an empty list fails silently
    EXPECT_TRUE(log.contains(QStringLiteral("[QuickLinks] ✅ 远程配置加载成功: 2 个链接")));
}

TEST_F(SectionLoaderTest, QuickLinksThatAreNoListGiveUpAfterThreeAttempts)
{
    // An object with "items" is accepted inline in the document, but a fetched body has to be the
    // list itself. The same body comes back each time, so all three attempts fail.
    sources.route(QStringLiteral("GET"), QStringLiteral("/links"), FakeResponse::json({{"items", links(1)}}));
    LogCapture log;
    // The section value may also be a bare string. One with an http address is fetched, one
    // without a scheme is looked up in DNS, as in the TXT test below.
    initWith({{"quickLinks", sourceUrl("/links").toStdString()}});
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[QuickLinks] ❌ 3 次重试均失败，跳过快捷链接显示")); }));
    EXPECT_EQ(sources.countTo(QStringLiteral("/links")), 3);
    EXPECT_TRUE(service().quickLinks().isEmpty());
}

TEST_F(SectionLoaderTest, InlineQuickLinksWinOverTheirSource)
{
    LogCapture log;
    initWith({{"quickLinks", {{"items", links(1)}, {"url", source("/links")}}}});
    EXPECT_EQ(service().quickLinks().size(), 1);
    // The pause in initWith has passed by now, so 0 means the URL was not used, not that its
    // request was still to come.
    EXPECT_EQ(sources.countTo(QStringLiteral("/links")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[QuickLinks] 使用内联配置，1 个链接")));
}

TEST_F(SectionLoaderTest, QuickLinksFromADnsTxtRecord)
{
    // A plain list travels in the record. The bare name in the document is enough to choose DNS,
    // and no "dns" key is needed.
    serveTxt(links(3));
    initWith({{"quickLinks", "links.config.example"}});
    ASSERT_TRUE(waitUntil([&] { return service().quickLinks().size() == 3; }));
    EXPECT_EQ(doh.requests().first().query.queryItemValue(QStringLiteral("name")), QStringLiteral("links.config.example"));
}

TEST_F(SectionLoaderTest, ProtectedQuickLinksAreRestored)
{
    // Nothing in the document says that the body is protected, so the loader has to find out from
    // the text itself.
    sources.route(QStringLiteral("GET"), QStringLiteral("/links"),
                  FakeResponse::text(protectedText(links(2)).toLatin1()));
    initWith({{"quickLinks", {{"url", source("/links")}}}});
    ASSERT_TRUE(waitUntil([&] { return service().quickLinks().size() == 2; }));
}

// A malformed "quickLinks" value costs the quick links only; init completes and the other loaders run.
TEST_F(SectionLoaderTest, AMalformedQuickLinksValueNeverFailsInit)
{
    LogCapture log;
    // The number 5 stands where the address text belongs. The panel type beside it shows that the
    // rest of the document was still read.
    initWith({{"quickLinks", {{"url", 5}}}, {"panelType", "xboard"}});
    EXPECT_TRUE(service().initialized());
    EXPECT_EQ(service().panelType(), PanelType::xboard);
    EXPECT_TRUE(service().quickLinks().isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to load config")));
    EXPECT_TRUE(log.contains(QStringLiteral("[QuickLinks] ❌")));
    // This line comes from another loader, which shows that the broken section did not stop the
    // background steps.
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] 未配置或无远程配置源")));
}

TEST_F(SectionLoaderTest, ARemoteThemeIsAppliedAndAnnounced)
{
    sources.route(QStringLiteral("GET"), QStringLiteral("/theme"),
                  FakeResponse::json({{"primary", "#123456"}, {"mode", "advanced"}, {"presets", Json::array()}}));
    int notices = 0;
    // Set before init, because the theme arrives in the background and its notice would otherwise
    // be missed.
    service().setThemeChangedCallback([&] { notices++; });
    LogCapture log;
    initWith({{"theme", {{"url", source("/theme")}}}});
    ASSERT_TRUE(waitUntil([&] { return notices == 1; }));
    EXPECT_EQ(service().config().theme.primary, QStringLiteral("#123456"));
    // The served theme has no key for customization, so the logged false is the value of an absent
    // setting.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[ThemeConfig] ✅ 远程配置加载成功: primary=#123456, mode=advanced, presets=0 个, allowCustomization=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeConfig] ✓ 检测到明文 JSON，直接解析")));
}

// A theme without a usable main colour must leave the current one alone and give no notice,
// whether it is incomplete, wrongly typed or unreadable.
TEST_F(SectionLoaderTest, ThemeDocumentsThatCarryNoMainColourChangeNothing)
{
    struct Case {
        const char* name;
        FakeResponse response;
        const char* logLine;
    };
    // The first case is a readable theme that merely lacks main colours, so no log line is
    // demanded. The second is valid JSON with a wrong type and ends in the same failure line as
    // text that is no JSON at all.
    const Case cases[] = {
        {"semantic colours only", FakeResponse::json({{"successColor", "#00FF00"}}), nullptr},
        {"a colour given as a number", FakeResponse::json({{"primary", 5}}), "[ThemeConfig] ❌ 解密失败"},
        {"not JSON, not protected", FakeResponse::text("<html></html>"), "[ThemeConfig] ❌ 解密失败"},
    };
    int caseIndex = 0;
    // The handler reads caseIndex when a request arrives, so one route serves the current case on
    // each pass of the loop.
    sources.route(QStringLiteral("GET"), QStringLiteral("/theme"),
                  [&](const RecordedRequest&) { return cases[caseIndex].response; });
    int notices = 0;
    service().setThemeChangedCallback([&] { notices++; });
    serveDocument({{"theme", {{"url", source("/theme")}}}});
    awaitTask(service().init());
    // Lets the background load started by init, which gets case 0, finish before the first direct
    // call.
    spinFor(100ms);
    for (; caseIndex < static_cast<int>(std::size(cases)); ++caseIndex) {
        const Case& c = cases[caseIndex];
        LogCapture log;
        // Calling the loader directly and awaiting it avoids a new init per case. The dereference
        // relies on the document served above, which names a theme source.
        awaitTask(service().applyRemoteTheme(*service().loadedConfig()->themeSource));
        EXPECT_FALSE(service().config().theme.hasMainColors()) << c.name;
        EXPECT_FALSE(log.contains(QStringLiteral("✅ 远程配置加载成功"))) << c.name;
        if (c.logLine)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine))) << c.name;
    }
    // Covers the background load and the three direct calls together.
    EXPECT_EQ(notices, 0);
}

TEST_F(SectionLoaderTest, AProtectedThemeIsRestoredAndApplied)
{
    sources.route(QStringLiteral("GET"), QStringLiteral("/theme"),
                  FakeResponse::text(protectedText({{"primary", "#ABCDEF"}}).toLatin1()));
    LogCapture log;
    initWith({{"theme", {{"url", source("/theme")}, {"encrypted", true}}}});
    // No callback is set here, so the colour itself is the sign that the load is done.
    ASSERT_TRUE(waitUntil([&] { return service().config().theme.primary == QStringLiteral("#ABCDEF"); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeConfig] 🔐 检测到加密内容，开始解密...")));
}

// Update information, theme and SSPanel settings try the URL first and the DNS name only when the URL
// gave no text.
TEST_F(SectionLoaderTest, ObjectSectionsFallBackFromTheUrlToTheDnsName)
{
    // A 404 yields no text, which is what sends the loader on to the DNS name.
    sources.route(QStringLiteral("GET"), QStringLiteral("/update"), FakeResponse::withStatus(404));
    serveTxt({{"latestVersion", "9.9.9"}, {"isMandatory", true}, {"downloads", {{"windows", "https://dl.example/x.exe"}}}});
    LogCapture log;
    // One string can carry both sources, separated by a comma: the URL first, then the name.
    initWith({{"updateInfo", (sourceUrl("/update") + QStringLiteral(",update.config.example")).toStdString()}});
    ASSERT_TRUE(waitUntil([&] { return service().config().updateInfo.latestVersion == QStringLiteral("9.9.9"); }));
    // The URL step logs under this prefix for other sections too: here for update information,
    // further down for the theme.
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelConfig] ✗ URL 请求失败: HTTP 404")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UpdateInfo] 从 DNS TXT 加载: update.config.example")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[UpdateInfo] ✅ 远程配置加载成功: latestVersion=9.9.9, isMandatory=true, downloads=[windows]")));
}

TEST_F(SectionLoaderTest, AUrlThatAnswersLeavesTheDnsNameAlone)
{
    // Json turns a braced single value into a list of one, so emailSuffix arrives as a list. The
    // document has no packages and no invite rule, which the log reports as 0 and false.
    sources.route(QStringLiteral("GET"), QStringLiteral("/sspanel"),
                  FakeResponse::json({{"paymentMethods", {{{"type", "alipay"}, {"name", "支付宝"}}}},
                                      {"register", {{"emailVerify", true}, {"emailSuffix", {"qq.com"}}}}}));
    LogCapture log;
    initWith({{"sspanelMetronConfig", {{"url", source("/sspanel")}}}});
    ASSERT_TRUE(waitUntil([&] { return service().sspanelPaymentMethods().size() == 1; }));
    EXPECT_TRUE(service().registerEmailVerify());
    EXPECT_TRUE(doh.requests().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[SSPanelConfig] ✅ 远程配置加载成功: 1 支付方式, 0 套餐, emailVerify=true, inviteForce=false, emailSuffix=[qq.com]")));
}

TEST_F(SectionLoaderTest, EmptySectionsChangeNothing)
{
    sources.route(QStringLiteral("GET"), QStringLiteral("/sspanel"), FakeResponse::json(Json::object()));
    // An empty version counts as no update information, so it brings no success line.
    sources.route(QStringLiteral("GET"), QStringLiteral("/update"), FakeResponse::json({{"latestVersion", ""}}));
    LogCapture log;
    initWith({{"sspanelMetronConfig", {{"url", source("/sspanel")}}}, {"updateInfo", {{"url", source("/update")}}}});
    // Nothing visible changes in this test, so the arrival of both requests is the only event to
    // wait for. The pause after it leaves time to handle the answers.
    ASSERT_TRUE(waitUntil([&] { return sources.countTo(QStringLiteral("/sspanel")) == 1 &&
                                       sources.countTo(QStringLiteral("/update")) == 1; }));
    spinFor(100ms);
    EXPECT_TRUE(service().config().sspanelMetronConfig.isEmpty());
    EXPECT_EQ(service().config().updateInfo.latestVersion, QString());
    EXPECT_FALSE(log.contains(QStringLiteral("✅ 远程配置加载成功")));
}

TEST_F(SectionLoaderTest, AHangingSectionUrlIsBoundedAndThenTheDnsNameIsAsked)
{
    FakeResponse hang;
    hang.hang = true;
    sources.route(QStringLiteral("GET"), QStringLiteral("/theme"), hang);
    serveTxt({{"primary", "#010203"}});
    LogCapture log;
    initWith({{"theme", (sourceUrl("/theme") + QStringLiteral(",theme.config.example")).toStdString()}});
    // The time limit of the URL has to run out before the DNS name is asked, so this wait gets its
    // own limit of 5 s.
    ASSERT_TRUE(waitUntil([&] { return service().config().theme.primary == QStringLiteral("#010203"); }, 5s));
    // A request that breaks off is logged as an exception, unlike an answer with an error status,
    // which is logged as a failure.
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelConfig] ✗ URL 请求异常: ")));
}

TEST_F(SectionLoaderTest, CampusNetworkTakesTheUrlOnlyEvenWhenItFails)
{
    sources.route(QStringLiteral("GET"), QStringLiteral("/campus"), FakeResponse::withStatus(500));
    LogCapture log;
    // A campus-network object with both names: the URL is fetched, the DNS name never.
    initWith({{"campusNetwork", {{"url", source("/campus")}, {"dns", "campus.config.example"}}}});
    // Waiting for the failure line matters: only after it does an empty resolver log show that
    // there was no fallback, in contrast to the update and theme sections.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("[CampusNetwork] ❌ 远程配置加载失败: HTTP 500")); }));
    EXPECT_TRUE(doh.requests().isEmpty());
    EXPECT_FALSE(service().config().campusNetwork.isEnabled());
}

TEST_F(SectionLoaderTest, CampusNetworkArrivesInTheBackgroundAsAListOrAnObject)
{
    sources.route(QStringLiteral("GET"), QStringLiteral("/campus"),
                  FakeResponse::json({{"mappings", {{{"domain", "a.node"}, {"ip", "10.0.0.1"}}, {{"domain", "b.node"}}}}}));
    LogCapture log;
    initWith({{"campusNetwork", sourceUrl("/campus").toStdString()}});
    ASSERT_TRUE(waitUntil([&] { return service().config().campusNetwork.isEnabled(); }));
    // Two mappings were served, but b.node has no ip and is dropped, so one is left.
    EXPECT_EQ(service().config().campusNetwork.mappings.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] ✅ 远程配置加载成功: 1 条映射")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork]   a.node → 10.0.0.1")));
}

TEST_F(SectionLoaderTest, EnsureCampusNetworkGivesWhatCanBeHad)
{
    // Before any configuration: empty, nothing fetched or logged.
    {
        LogCapture log;
        // The call is made before init, when the service has no source to fetch from.
        EXPECT_FALSE(awaitTask(service().ensureCampusNetwork()).isEnabled());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    // The background load fails; the on-demand load fetches again and succeeds.
    int requests = 0;
    // The counter picks the answer: request 1 gets 503 and later ones get the list. The mappings
    // come as a bare list here and inside an object in the test above.
    sources.route(QStringLiteral("GET"), QStringLiteral("/campus"), [&](const RecordedRequest&) {
        return ++requests == 1 ? FakeResponse::withStatus(503)
                               : FakeResponse::json(Json::array({{{"domain", "c.node"}, {"ip", "10.0.0.3"}}}));
    });
    initWith({{"campusNetwork", sourceUrl("/campus").toStdString()}});
    ASSERT_TRUE(waitUntil([&] { return requests == 1; }));
    // The counter rises when the request reaches the server, before the service has seen the 503.
    // The pause lets the background failure end before the on-demand load starts.
    spinFor(50ms);
    LogCapture log;
    const CampusNetworkConfig campus = awaitTask(service().ensureCampusNetwork());
    ASSERT_EQ(campus.mappings.size(), 1);
    EXPECT_EQ(campus.mappings[0].ip, QStringLiteral("10.0.0.3"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] 同步加载远程配置...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] ✅ 同步加载成功: 1 条映射")));
    // Now loaded: no further fetch.
    EXPECT_EQ(awaitTask(service().ensureCampusNetwork()).mappings.size(), 1);
    // One request from the background load and one on demand; the last call was served from what
    // was already loaded.
    EXPECT_EQ(requests, 2);
}

TEST_F(SectionLoaderTest, EnsureCampusNetworkWithInlineMappingsOrWithoutSource)
{
    initWith({{"campusNetwork", Json::array({{{"domain", "d.node"}, {"ip", "10.0.0.4"}}})}});
    LogCapture log;
    EXPECT_EQ(awaitTask(service().ensureCampusNetwork()).mappings.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] 使用已加载的配置: 1 条映射")));

    // An empty document replaces the earlier one, so the refresh has to drop the inline mappings
    // as well as their source.
    serveDocument(Json::object());
    awaitTask(service().refreshConfig());
    // Clears the lines of the refresh, so that the next check sees only what ensureCampusNetwork
    // writes.
    log.clear();
    EXPECT_FALSE(awaitTask(service().ensureCampusNetwork()).isEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetwork] 无远程配置源")));
}
