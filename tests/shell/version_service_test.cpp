// The update check: version comparison, and the newer version that the refreshed configuration names.

#include "config/app_config_service_fixture.h"
#include "shell/update/version_service.h"

using namespace app;
using namespace app::test;

namespace {

// The result takes the side of the second argument: 1 means latest is newer than current, -1 that
// it is older, 0 that the two count as equal.
TEST(CompareVersions, ComparesTheFirstThreeNumbers)
{
    struct Case {
        const char* current;
        const char* latest;
        int result;
    };
    // The first differing piece decides. For "1.25.3" against "1.25.x" the first two pieces match,
    // then 3 meets an x that counts as 0, so current is ahead and the result is -1. For "1.0.0"
    // against "v1.0.1" it is already settled at 1 against 0, and the later 1 is not reached.
    // Leading zeros change nothing.
    const Case cases[] = {
        {"1.25.0", "1.25.1", 1},
        {"1.25.1", "1.25.0", -1},
        {"1.25.0", "1.25", 0},        // a missing piece counts as 0
        {"1.25", "1.25.0", 0},
        {"1.25.0", "1.25.0.9", 0},    // a fourth piece is never compared
        {"2.0.0", "1.9.9", -1},
        {"1.9.9", "2.0.0", 1},
        {"1.10.0", "1.9.0", -1},      // numbers, not text
        {"1.25.0", "1.25.0-beta", 0},  // a piece that is not a number counts as 0
        {"1.25.3", "1.25.x", -1},
        {"", "0.0.1", 1},
        {"", "", 0},
        {"1.0.0", "v1.0.1", -1},      // "v1" is not a number
        {"01.002.0003", "1.2.3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.current), QString::fromLatin1(c.latest)), c.result)
            << c.current << " vs " << c.latest;
}

// A test first decides what the storage serves, then which version counts as installed, and then
// runs check(). The service under test is a singleton, so whatever a test sets on it would reach
// the next test unless TearDown took it back.
class VersionServiceTest : public ConfigServiceTest {
protected:
    void TearDown() override
    {
        // An empty reader replaces the test's own, which may be one that throws.
        VersionService::instance().setInstalledVersionReader({});
        ConfigServiceTest::TearDown();
    }

    // A null updateInfo leaves the key out of the document altogether instead of writing a null
    // value, so a test can serve a configuration without that section.
    void serveUpdate(const Json& updateInfo)
    {
        Json document = withApiUrls(Json{{"panelType", "v2board"}}, {storage.baseUrl()});
        if (!updateInfo.is_null())
            document["updateInfo"] = updateInfo;
        serveDocument(document);
    }
    static void installed(const QString& version)
    {
        // The version is captured by copy, because the reader is called later, during the check,
        // when the caller's string may be gone.
        VersionService::instance().setInstalledVersionReader([version] { return version; });
    }
    static std::optional<UpdateCheckResult> check() { return awaitTask(VersionService::instance().checkForUpdate()); }

    LogCapture log;
};

TEST_F(VersionServiceTest, ANewerVersionWithAWindowsDownloadIsOffered)
{
    serveUpdate({{"latestVersion", "1.25.1"},
                 {"releaseNotes", "修复若干问题\n提升稳定性"},
                 {"isMandatory", true},
                 {"downloads", {{"macos", "https://dl.example/a.dmg"}, {"windows", "https://dl.example/Setup.exe"}}}});

    struct Case {
        const char* installed;
        bool offered;
    };
    const Case cases[] = {{"1.25.0", true}, {"1.24", true}, {"1.25.1", false}, {"1.25.1.7", false}, {"2.0.0", false}};
    for (const Case& c : cases) {
        // Without this, a line logged for an earlier case could satisfy the check for a later one.
        log.clear();
        installed(QString::fromLatin1(c.installed));
        const int before = storageRequests();
        const std::optional<UpdateCheckResult> result = check();
        EXPECT_EQ(storageRequests(), before + 1) << c.installed;  // every check refreshes the configuration
        // This has to be an ASSERT: the lines below dereference the result.
        ASSERT_EQ(result.has_value(), c.offered) << c.installed;
        if (c.offered) {
            EXPECT_EQ(result->latestVersion, QStringLiteral("1.25.1"));
            EXPECT_EQ(result->releaseNotes, QStringLiteral("修复若干问题\n提升稳定性"));
            EXPECT_TRUE(result->isMandatory);
            EXPECT_EQ(result->windowsUrl, QStringLiteral("https://dl.example/Setup.exe"));
            EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] New version available: 1.25.1")));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] Already on latest version: ") + QString::fromLatin1(c.installed)))
                << log.joined().toStdString();
        }
    }
}

TEST_F(VersionServiceTest, WithoutAWindowsDownloadNothingIsOffered)
{
    // 9.0.0 is far ahead of 1.0.0, so the comparison alone would offer it; only the absent windows
    // entry holds it back.
    serveUpdate({{"latestVersion", "9.0.0"}, {"downloads", {{"macos", "https://dl.example/a.dmg"}}}});
    installed(QStringLiteral("1.0.0"));
    EXPECT_FALSE(check());
    EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] New version available but no download for windows")));
}

TEST_F(VersionServiceTest, AnEmptyWindowsUrlIsNoDownload)
{
    // Here the windows key exists but its value is empty, and the outcome and log line are the
    // same as for a missing key.
    serveUpdate({{"latestVersion", "9.0.0"}, {"downloads", {{"windows", ""}}}});
    installed(QStringLiteral("1.0.0"));
    EXPECT_FALSE(check());
    EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] New version available but no download for windows")));
}

TEST_F(VersionServiceTest, AConfigurationWithoutUpdateInformationOffersNothing)
{
    // A null Json makes serveUpdate drop the section. No installed version is set, as the result
    // does not depend on one here.
    serveUpdate(Json());
    EXPECT_FALSE(check());
    EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] No update info in config")));
}

TEST_F(VersionServiceTest, AFailedRefreshChecksTheConfigurationInMemory)
{
    AppConfig config = AppConfig::builtinDefault();
    config.apiSettings.urls = {storage.baseUrl()};
    config.updateInfo.latestVersion = QStringLiteral("3.0.0");
    config.updateInfo.downloads = {{QStringLiteral("windows"), QStringLiteral("https://dl.example/Setup.exe")}};
    // The configuration goes into memory first, then the storage answers with status 500, so 3.0.0
    // can only come from memory.
    service().useConfig(config);
    serveStatus(500);
    installed(QStringLiteral("2.9.9"));
    const std::optional<UpdateCheckResult> result = check();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->latestVersion, QStringLiteral("3.0.0"));
}

TEST_F(VersionServiceTest, AnUnreadableInstalledVersionOffersNothing)
{
    serveUpdate({{"latestVersion", "9.0.0"}, {"downloads", {{"windows", "https://dl.example/Setup.exe"}}}});
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit a reader that gives a QString. The exception must end inside the check,
    // as an empty result and a log line carrying its text.
    VersionService::instance().setInstalledVersionReader([]() -> QString { throw std::runtime_error("no version resource"); });
    EXPECT_FALSE(check());
    EXPECT_TRUE(log.contains(QStringLiteral("[VersionService] Error checking for update: no version resource")));
}

}  // namespace
