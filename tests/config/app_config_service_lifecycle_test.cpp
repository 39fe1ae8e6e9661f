// The configuration service's lifecycle against a fake object-storage server whose document changes
// between calls: init, the silent refresh, the forced and the failover refresh, the panel-change check.

#include "app_config_service_fixture.h"
#include "platform/preferences.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// The fingerprint the configuration service once used: length and three code units.
QString legacyFingerprint(const QString& text)
{
    // An empty text has no first or last character to read, so it must be caught before the at()
    // calls below.
    if (text.isEmpty())
        return QString();
    // For "abcde" this gives 5_97_99_101: the length, then the code units at positions 0, 2 and 4.
    // "axcye" gives the same result, because positions 1 and 3 are never looked at.
    const qsizetype n = text.size();
    return QStringLiteral("%1_%2_%3_%4")
        .arg(n)
        .arg(text.at(0).unicode())
        .arg(text.at(n / 2).unicode())
        .arg(text.at(n - 1).unicode());
}

// The service's hash covers the configuration as it is written back after parsing, not the bytes
// that were served. Tests that expect a particular hash therefore send their document through the
// same round trip.
QString writtenForm(const Json& document)
{
    return QString::fromStdString(AppConfig::fromJson(document).config.toJson().dump());
}

// A theme with a primary colour is what the forced refresh treats as worth keeping, and also as
// good enough to replace a kept one.
Json themed(Json document, const char* primary)
{
    document["theme"] = {{"primary", primary}, {"allowCustomization", true}};
    return document;
}

}  // namespace

// The helpers steer by the number of requests that storage has counted since the test began: load
// 1 belongs to init and load 2 to the silent refresh that init starts.
class LifecycleTest : public ConfigServiceTest {
protected:
    // Serves the documents in turn, one per load; the last one from then on.
    void serveInTurn(std::vector<Json> documents)
    {
        // The documents are captured by value, because the handler runs long after this function
        // has returned.
        storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), [this, documents](const RecordedRequest&) {
            // The running request is already counted, so counting starts at 1. With two documents,
            // loads 1, 2 and 3 give indexes 0, 1 and 1. The list must not be empty, since 0 - 1
            // would wrap around to a huge index.
            const size_t index = std::min(static_cast<size_t>(storageRequests()), documents.size()) - 1;
            return FakeResponse::json(documents[index]);
        });
    }
    // Lets the one silent refresh that init starts run to its end.
    void settleSilentRefresh(int loadsBefore = 1)
    {
        // The count rises when the request arrives, before the answer has been applied, hence the
        // extra time after it. A failed wait leaves only this helper; the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return storageRequests() > loadsBefore; }));
        spinFor(100ms);
    }
};

TEST(ConfigFingerprint, IsTheSha256OfTheWrittenForm)
{
    // Empty text gives an empty fingerprint and not the digest of empty input, so an empty hash
    // can stand for "nothing loaded".
    EXPECT_EQ(AppConfigService::fingerprint(QString()), QString());
    EXPECT_EQ(AppConfigService::fingerprint(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_NE(AppConfigService::fingerprint(QStringLiteral("abxc")), AppConfigService::fingerprint(QStringLiteral("abyc")));
}

TEST_F(LifecycleTest, BeforeInitTheDefaultIsGivenAndEveryReadSaysSo)
{
    LogCapture log;
    EXPECT_EQ(service().config().apiSettings.urls, QStringList{AppConfig::placeholderApiUrl()});
    service().config();
    // Two reads give two lines: the warning is repeated and not limited to the first read.
    EXPECT_EQ(log.count(QStringLiteral("[AppConfigService] Config not initialized, returning defaults.")), 2);
    // This accessor returns nothing before init, which lets a caller tell a loaded configuration
    // from the default that config() hands out.
    EXPECT_FALSE(service().loadedConfig());
    EXPECT_EQ(service().currentApiUrl(), AppConfig::placeholderApiUrl());
}

TEST_F(LifecycleTest, InitRunsOnceAndStartsOneSilentRefresh)
{
    // Unknown keys and a section of the wrong type are mixed in: neither may stop the panel type
    // from being read.
    serveDocument({{"panelType", "xboard"}, {"notAKey", 1}, {"panelTypeX", true}, {"features", Json::array()}});
    LogCapture log;
    awaitTask(service().init());
    EXPECT_TRUE(service().initialized());
    EXPECT_EQ(service().panelType(), PanelType::xboard);
    EXPECT_EQ(service().configHash(), AppConfigService::fingerprintOf(*service().loadedConfig()));
    // An assertion, because the next line dereferences the value.
    ASSERT_TRUE(service().rawConfigJson());
    // The raw document keeps keys that the configuration does not know.
    EXPECT_TRUE(service().rawConfigJson()->contains("notAKey"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ✅ Config loaded from local encrypted file")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🔍 Starting silent refresh from OSS...")));

    awaitTask(service().init());
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Already initialized, skipping...")));
    settleSilentRefresh();
    // One load by init and one by its silent refresh; the second init has added none.
    EXPECT_EQ(storageRequests(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ℹ️ Config unchanged (hash match), skip update")));
    // Gives an unwanted third request time to show up before the count is checked again.
    spinFor(100ms);
    EXPECT_EQ(storageRequests(), 2);
}

TEST_F(LifecycleTest, FailedSectionsOfTheLoadedDocumentAreRecorded)
{
    // Text, a number and an array stand where other types are expected. Init still finishes, and
    // the bad sections are listed by name.
    serveDocument({{"apiSettings", "text"}, {"panelType", 5}, {"preProxy", Json::array()}});
    awaitTask(service().init());
    EXPECT_EQ(service().failedSectionCount(), 3);
    EXPECT_EQ(service().failedSectionNames(),
              (QStringList{QStringLiteral("apiSettings"), QStringLiteral("panelType"), QStringLiteral("preProxy")}));
}

TEST_F(LifecycleTest, SilentRefreshTakesAChangedDocumentAndKeepsLoadedSections)
{
    // The first document names its theme by URL; the second changes the panel type and has no theme.
    storage.route(QStringLiteral("GET"), QStringLiteral("/theme.json"),
                  FakeResponse::json({{"primary", "#112233"}, {"allowCustomization", true}}));
    const Json first = {{"panelType", "v2board"}, {"theme", {{"url", (storage.baseUrl() + "/theme.json").toStdString()}}}};
    const Json second = {{"panelType", "quorrel"}};
    // The order matters: init must receive the document with the theme URL, and the silent refresh
    // the one without a theme.
    serveInTurn({first, second});

    int themeNotices = 0;
    service().setThemeChangedCallback([&] { themeNotices++; });
    LogCapture log;
    awaitTask(service().init());
    settleSilentRefresh();
    // The theme file is fetched once, although the document that named it has been replaced by
    // then or soon will be.
    ASSERT_TRUE(waitUntil([&] { return storage.countTo(QStringLiteral("/theme.json")) == 1; }));
    spinFor(100ms);

    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🔄 Hash changed! Updating config (in-memory)...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🌐 OSS config: panelType=PanelType.quorrel, apiUrls=[]")));
    EXPECT_EQ(service().panelType(), PanelType::quorrel);
    // The hash is that of the second document alone, even though the theme in force came from the
    // first. A forced refresh differs: there the hash covers the merged configuration.
    EXPECT_EQ(service().configHash(), AppConfigService::fingerprint(writtenForm(second)));
    // The theme arrived in the background; whichever came first, the theme is in force at the end.
    EXPECT_EQ(service().config().theme.primary, QStringLiteral("#112233"));
    EXPECT_EQ(themeNotices, 1);  // only the theme loader announces it
}

// The old fingerprint (length and three characters) took these two documents for one; a real
// change must never be missed.
TEST_F(LifecycleTest, SilentRefreshSeesAChangeOfOneCharacter)
{
    const Json first = {{"customUserAgent", "Client-a-Suffix"}};
    const Json second = {{"customUserAgent", "Client-b-Suffix"}};
    // Guards the premise of the test: both written forms must share length, first, middle and last
    // character. Should a change in the written form move the middle onto the differing letter,
    // the test stops here instead of passing for the wrong reason.
    ASSERT_EQ(legacyFingerprint(writtenForm(first)), legacyFingerprint(writtenForm(second)));
    serveInTurn({first, second});
    awaitTask(service().init());
    settleSilentRefresh();
    EXPECT_EQ(service().customUserAgent(), QStringLiteral("Client-b-Suffix"));
}

// The silent refresh that init starts may answer after a forced refresh that began later: its older
// document must not replace the newer one, and a forced refresh answering late is dropped alike.
TEST_F(LifecycleTest, AnAnswerOlderThanTheConfigurationInForceIsDropped)
{
    const Json atInit = {{"panelType", "v2board"}};
    const Json slowSilent = {{"panelType", "xboard"}};
    const Json forced = {{"panelType", "quorrel"}};
    storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), [&](const RecordedRequest&) {
        const int load = storageRequests();
        if (load == 1)
            return FakeResponse::json(atInit);
        // The second load belongs to the silent refresh. Its delay of 300 ms stays below the fetch
        // timeout of 2000 ms set by the fixture, so the answer comes late but does come.
        if (load == 2) {
            FakeResponse late = FakeResponse::json(slowSilent);
            late.delayMs = 300;
            return late;
        }
        return FakeResponse::json(forced);
    });
    LogCapture log;
    awaitTask(service().init());
    // Without this wait the forced refresh could become load 2 itself and receive the slow
    // document.
    ASSERT_TRUE(waitUntil([&] { return storageRequests() == 2; }));  // the silent refresh is waiting
    EXPECT_TRUE(awaitTask(service().refreshConfig()));
    EXPECT_EQ(service().panelType(), PanelType::quorrel);

    // A dropped answer changes no state, so the log line is the only sign that it has arrived.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("this answer is dropped")); }));
    EXPECT_EQ(service().panelType(), PanelType::quorrel);
    EXPECT_EQ(service().configHash(), AppConfigService::fingerprint(writtenForm(forced)));
    EXPECT_FALSE(log.contains(QStringLiteral("🔄 Hash changed!")));
}

TEST_F(LifecycleTest, SilentRefreshFallsBackToTheAssetWhenObjectStorageFails)
{
    const Json remote = {{"panelType", "xboard"}};
    // Init gets the remote document; each later load fails with 503.
    storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), [&](const RecordedRequest&) {
        return storageRequests() <= 1 ? FakeResponse::json(remote) : FakeResponse::withStatus(503);
    });
    // The asset has to be in place before init, because the silent refresh that reads it is
    // started there.
    writeAsset({{"panelType", "quorrel"}, {"updateInfo", {{"latestVersion", ""}}}});
    awaitTask(service().init());
    LogCapture log;
    settleSilentRefresh();
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] 所有 OSS 都失败，降级到本地配置")));
    // The asset is treated like any other changed document: its panel type replaces the remote
    // one.
    EXPECT_EQ(service().panelType(), PanelType::quorrel);
}

TEST_F(LifecycleTest, ForcedRefreshKeepsAColouredThemeAndAnnouncesIt)
{
    serveDocument(themed(Json::object(), "#445566"));
    awaitTask(service().init());
    // Lets the background refresh finish first, so that the notices counted below come from the
    // forced refreshes.
    settleSilentRefresh();
    int themeNotices = 0;
    service().setThemeChangedCallback([&] { themeNotices++; });

    // This theme sets a success colour but no primary one. It does not count as coloured, so the
    // loaded theme survives while the panel type from the same document is taken.
    serveDocument({{"panelType", "xboard"}, {"theme", {{"successColor", "#00FF00"}}}});
    LogCapture log;
    awaitTask(service().refreshConfig());
    EXPECT_EQ(service().panelType(), PanelType::xboard);
    EXPECT_EQ(service().config().theme.primary, QStringLiteral("#445566"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 ThemeConfig (allowCustomization=true)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Config refreshed (in-memory)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🎨 Theme change notified")));
    EXPECT_EQ(themeNotices, 1);
    // The hash is that of the merged configuration.
    EXPECT_EQ(service().configHash(), AppConfigService::fingerprintOf(*service().loadedConfig()));

    // A new coloured theme replaces the kept one.
    serveDocument(themed(Json::object(), "#778899"));
    awaitTask(service().refreshConfig());
    EXPECT_EQ(service().config().theme.primary, QStringLiteral("#778899"));
    // One notice per forced refresh, whether the theme was kept or replaced.
    EXPECT_EQ(themeNotices, 2);
}

TEST_F(LifecycleTest, KeepRulesCarrySSPanelAndUpdateInformationOverARefresh)
{
    // The extra pair of braces makes paymentMethods a list that holds one object, not an object
    // itself.
    serveDocument({{"updateInfo", {{"latestVersion", "2.0.0"}}},
                   {"sspanelMetronConfig", {{"paymentMethods", {{{"type", "alipay"}, {"name", "支付宝"}}}}}}});
    awaitTask(service().init());
    settleSilentRefresh();
    serveDocument({{"updateInfo", {{"latestVersion", "3.0.0"}}}});
    LogCapture log;
    awaitTask(service().refreshConfig());
    // Loaded update information wins even over a newer entry: 2.0.0 stays although the refresh
    // brought 3.0.0. The theme follows the opposite rule, where a coloured newcomer replaces the
    // kept one.
    EXPECT_EQ(service().config().updateInfo.latestVersion, QStringLiteral("2.0.0"));
    EXPECT_EQ(service().sspanelPaymentMethods().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 SSPanelConfig")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] ↪️ 保留已加载的 UpdateInfo (latestVersion=2.0.0)")));
}

// None of the keep rules apply here: the update information of the first document is gone
// afterwards, and the theme callback stays silent.
TEST_F(LifecycleTest, FailoverRefreshReplacesTheConfigurationWhole)
{
    serveDocument({{"updateInfo", {{"latestVersion", "2.0.0"}}}, {"panelType", "xboard"}});
    awaitTask(service().init());
    settleSilentRefresh();
    int themeNotices = 0;
    service().setThemeChangedCallback([&] { themeNotices++; });
    serveDocument({{"panelType", "quorrel"}});
    awaitTask(service().failoverRefresh());
    EXPECT_EQ(service().panelType(), PanelType::quorrel);
    EXPECT_EQ(service().config().updateInfo.latestVersion, QString());
    EXPECT_EQ(themeNotices, 0);
}

TEST_F(LifecycleTest, ClearCacheForgetsTheHashAndTheSelection)
{
    // Refused connections end the latency check quickly, and neither URL can win it by answering.
    const QString dead = refusingUrl();
    serveDocument(withApiUrls(Json::object(), {dead + "/a", dead + "/b"}));
    awaitTask(service().init());
    settleSilentRefresh();
    // A selection is stored even though neither endpoint answers; without it the checks after
    // clearing would prove nothing.
    ASSERT_TRUE(stored(QStringLiteral("selected_api_url")));
    // Moves from /a to /b, so that the return to /a after clearing is visible.
    ASSERT_TRUE(service().switchToNextApiEndpoint());
    ASSERT_EQ(service().currentApiUrl(), dead + "/b");

    LogCapture log;
    awaitTask(service().clearCache());
    EXPECT_EQ(service().configHash(), QString());
    EXPECT_FALSE(service().selectedApiUrl());
    // The configuration itself stays loaded. Only the selection is gone, so the first configured
    // URL is current again.
    EXPECT_EQ(service().currentApiUrl(), dead + "/a");
    EXPECT_FALSE(stored(QStringLiteral("selected_api_url")));
    EXPECT_FALSE(stored(QStringLiteral("selected_api_time")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 🗑️ All cache cleared")));
}

// With a callback set, a notice leaves a log line; without one, not even that is written.
TEST_F(LifecycleTest, ThemeNoticeWithoutCallbackDoesNothing)
{
    LogCapture log;
    service().notifyThemeChanged();
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(LifecycleTest, AnErrorDuringInitLeavesTheDefaultInForce)
{
    // The remembered panel differs from the served one, which makes init call the clearer, and
    // that is where the error is raised.
    serveDocument(withApiUrls({{"panelType", "xboard"}}, {QStringLiteral("https://new-panel.invalid")}));
    store(QStringLiteral("last_panel_url"), QStringLiteral("https://old-panel.invalid"));
    // The co_return is never reached but makes the lambda a coroutine. The exception then travels
    // through the awaited task instead of being thrown by the call itself.
    service().setCredentialsClearer([]() -> QCoro::Task<> {
        throw std::runtime_error("存储不可用");
        co_return;
    });
    LogCapture log;
    awaitTask(service().init());
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Failed to load config: 存储不可用")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Using default config...")));
    // A failed init still counts as done, so a later init call is skipped and a new attempt has to
    // go through a refresh.
    EXPECT_TRUE(service().initialized());
    ASSERT_TRUE(service().loadedConfig());
    // The document said xboard, but the error came before it was put in force.
    EXPECT_EQ(service().panelType(), PanelType::v2board);
}

// ---- Panel change and the stored sign-in ----

class PanelChangeTest : public LifecycleTest {
protected:
    // The base goes first, as it prepares the environment; the sign-in is then written to both
    // places where it may be stored, the secure store and the older preference key.
    void SetUp() override
    {
        LifecycleTest::SetUp();
        store(QStringLiteral("secure_auth_data"), QStringLiteral("token-1"));
        Preferences::instance().setString(QStringLiteral("auth_data"), QStringLiteral("legacy"));
    }
    // Looks at the secure store only. The older preference key has to be checked separately.
    bool signedIn() { return stored(QStringLiteral("secure_auth_data")).has_value(); }
    static Json panel(const QStringList& urls) { return withApiUrls(Json::object(), urls); }
};

TEST_F(PanelChangeTest, ANewPanelFromObjectStorageClearsTheSignInOnce)
{
    const QString dead = refusingUrl();
    store(QStringLiteral("last_panel_url"), dead + "/old");
    serveDocument(panel({dead + "/new"}));
    LogCapture log;
    awaitTask(service().init());
    // The silent refresh runs the panel check again. By then the new panel is remembered, so the
    // counts of 1 below also show that nothing is cleared twice.
    settleSilentRefresh();
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("auth_data")));
    EXPECT_EQ(log.count(QStringLiteral("[AppConfigService] ⚠️ Panel URL changed: ") + dead + "/old → " + dead + "/new"), 1);
    EXPECT_EQ(log.count(QStringLiteral("[AppConfigService] ✅ Login credentials cleared")), 1);
    EXPECT_EQ(stored(QStringLiteral("last_panel_url")), dead + "/new");
}

TEST_F(PanelChangeTest, TheTokenStoreClearsWhenOneIsWired)
{
    int clears = 0;
    // A wired clearer takes the place of the built-in clearing and does not run in addition to it.
    // This one deletes nothing, so the token is still there afterwards.
    service().setCredentialsClearer([&]() -> QCoro::Task<> {
        clears++;
        co_return;
    });
    store(QStringLiteral("last_panel_url"), QStringLiteral("http://127.0.0.1:1/old"));
    serveDocument(panel({QStringLiteral("http://127.0.0.1:1/new")}));
    awaitTask(service().init());
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(signedIn());  // the wired clearer does the clearing
}

// A panel counts as changed when the remembered URL is no longer in the configured list. Its
// position does not matter: with /a remembered and the list /b, /a, the sign-in stays, but /b is
// remembered from then on.
TEST_F(PanelChangeTest, NothingIsClearedOnTheFirstRunOrForTheSamePanel)
{
    struct Case {
        const char* name;
        std::optional<QString> last;
        QStringList urls;
    };
    const QString dead = refusingUrl();
    const Case cases[] = {
        {"first run", std::nullopt, {dead + "/a"}},
        {"same primary", dead + "/a", {dead + "/a"}},
        {"still configured, no longer first", dead + "/a", {dead + "/b", dead + "/a"}},
    };
    for (const Case& c : cases) {
        // The first run needs the key to be absent, not empty, so it is deleted explicitly.
        if (c.last)
            store(QStringLiteral("last_panel_url"), *c.last);
        else
            awaitTask(secureDelete(QStringLiteral("last_panel_url")));
        serveDocument(panel(c.urls));
        // Later cases use the silent refresh, which covers the panel check on that path as well as
        // in init.
        if (!service().initialized())
            awaitTask(service().init());
        else
            awaitTask(service().silentRefresh());
        EXPECT_TRUE(signedIn()) << c.name;
        EXPECT_EQ(stored(QStringLiteral("last_panel_url")), c.urls.first()) << c.name;
    }
}

TEST_F(PanelChangeTest, TheBuiltInDefaultNeverSignsTheUserOut)
{
    store(QStringLiteral("last_panel_url"), QStringLiteral("http://127.0.0.1:1/real-panel"));
    serveStatus(503);  // object storage is down and there is no asset
    LogCapture log;
    awaitTask(service().init());
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Using default config as final fallback")));
    EXPECT_TRUE(signedIn());
    // The default's placeholder URL is not remembered either; otherwise the real panel would look
    // like a change once storage is back.
    EXPECT_EQ(stored(QStringLiteral("last_panel_url")), QStringLiteral("http://127.0.0.1:1/real-panel"));
}

TEST_F(PanelChangeTest, TheAssetSpeaksForThePanelOnlyWhileNoRemoteSourceAnswered)
{
    // Object storage never answered: the asset is the configuration, and its panel counts.
    store(QStringLiteral("last_panel_url"), QStringLiteral("http://127.0.0.1:1/old"));
    // With 404 from the start, no remote document is seen in this run, which is what gives the
    // asset its say.
    serveStatus(404);
    writeAsset(panel({QStringLiteral("http://127.0.0.1:1/asset")}));
    awaitTask(service().init());
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(stored(QStringLiteral("last_panel_url")), QStringLiteral("http://127.0.0.1:1/asset"));
}

TEST_F(PanelChangeTest, APassingOutageOfObjectStorageKeepsTheSignIn)
{
    const QString remoteUrl = QStringLiteral("http://127.0.0.1:1/remote");
    store(QStringLiteral("last_panel_url"), remoteUrl);
    // The first load succeeds, so a remote source has answered before the outage begins. That is
    // the one difference from the test above, where the asset does clear the sign-in.
    storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), [&](const RecordedRequest&) {
        return storageRequests() <= 1 ? FakeResponse::json(panel({remoteUrl})) : FakeResponse::withStatus(503);
    });
    writeAsset(panel({QStringLiteral("http://127.0.0.1:1/asset")}));
    LogCapture log;
    awaitTask(service().init());
    settleSilentRefresh();
    // The silent refresh fell back to the asset, whose panel differs: the configuration changes, but
    // the sign-in stays and the remembered panel is still the remote one.
    EXPECT_EQ(service().currentApiUrl(), QStringLiteral("http://127.0.0.1:1/asset"));
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(stored(QStringLiteral("last_panel_url")), remoteUrl);
    EXPECT_FALSE(log.contains(QStringLiteral("Panel URL changed")));
}

TEST_F(LifecycleTest, APanelNamedByTheEnvironmentTakesThePlaceOfTheConfiguredOne)
{
    serveDocument(withApiUrls({{"panelType", "xboard"}}, {QStringLiteral("https://a.example/api/"), QStringLiteral("https://b.example/api/")}));
    // The variables belong to the whole process. They are removed right after init and before the
    // first check, so that a failing check cannot leave them set for later tests.
    qputenv("PENDRIX_PANEL_URL", "http://127.0.0.1:8123");
    qputenv("PENDRIX_PANEL_TYPE", "sspanel");
    LogCapture log;
    awaitTask(service().init());
    qunsetenv("PENDRIX_PANEL_URL");
    qunsetenv("PENDRIX_PANEL_TYPE");
    // The single URL replaces the whole configured list, so no configured endpoint is left to
    // switch to.
    EXPECT_EQ(service().apiUrls(), QStringList{QStringLiteral("http://127.0.0.1:8123")});
    EXPECT_EQ(service().currentApiUrl(), QStringLiteral("http://127.0.0.1:8123"));
    EXPECT_EQ(service().panelType(), PanelType::sspanelMetron);
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] 使用环境变量指定的面板: http://127.0.0.1:8123 (PanelType.sspanelMetron)")));
}
