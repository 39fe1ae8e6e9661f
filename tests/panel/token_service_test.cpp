/*
 * Checks where sign-in credentials live and which of them counts as signed in. The token service
 * is a shared instance that keeps credentials in the secure store; init must run first where old
 * plain preferences are to be moved there. The tests read and write that store directly, beside
 * the service, to tell what was really saved from what the service merely returns. Captured log
 * lines show which migration steps ran.
 */
#include "config/secure_storage.h"
#include "panel/token_service.h"
#include "panel_test_support.h"
#include "platform/preferences.h"

using namespace app;
using namespace app::test;

namespace {

class TokenServiceTest : public AppTest {
protected:
    // Created together with the fixture, so it is already listening when a test calls init.
    LogCapture log;
};

TEST_F(TokenServiceTest, MigratesLegacyPreferencesIntoTheSecureStore)
{
    auto& preferences = Preferences::instance();
    // These plain-text entries must exist before init runs, because that is when the migration
    // looks for them.
    preferences.setString("auth_data", "legacy-token");
    preferences.setString("sspanel_session_cookie", "uid=1; key=2");
    preferences.setInt("user_id", 42);

    auto& tokens = TokenService::instance();
    awaitTask(tokens.init());

    EXPECT_EQ(awaitTask(secureRead("secure_auth_data")), QString("legacy-token"));
    EXPECT_EQ(awaitTask(secureRead("secure_sspanel_session_cookie")), QString("uid=1; key=2"));
    EXPECT_FALSE(preferences.contains("auth_data"));
    EXPECT_FALSE(preferences.contains("sspanel_session_cookie"));
    EXPECT_EQ(awaitTask(tokens.getToken()), QString("legacy-token"));
    EXPECT_EQ(tokens.sspanelCookie(), QString("uid=1; key=2"));
    EXPECT_EQ(tokens.userId(), 42);
    for (const char* line : {"[TokenService] 发现旧版 token，正在迁移到安全存储...", "[TokenService] ✅ Token 已迁移到安全存储",
                             "[TokenService] 🗑️ 已删除旧的明文 token", "[TokenService] ✅ SSPanel cookie 已迁移到安全存储",
                             "[TokenService] init: hasToken=true, hasUserId=true"})
        EXPECT_TRUE(log.contains(line)) << line;
    // Migration logs its steps, but the token itself must not appear in any line.
    EXPECT_FALSE(log.joined().contains("legacy-token"));
}

TEST_F(TokenServiceTest, ALegacyTokenNeverOverwritesTheSecureOne)
{
    // With a token already in the secure store, the older plain one is deleted without being
    // copied. Copying it would bring back an outdated sign-in.
    awaitTask(secureWrite("secure_auth_data", "current-token"));
    Preferences::instance().setString("auth_data", "old-token");
    awaitTask(TokenService::instance().init());
    EXPECT_EQ(awaitTask(secureRead("secure_auth_data")), QString("current-token"));
    EXPECT_FALSE(Preferences::instance().contains("auth_data"));
    EXPECT_FALSE(log.contains("[TokenService] ✅ Token 已迁移到安全存储"));
    EXPECT_TRUE(log.contains("[TokenService] 🗑️ 已删除旧的明文 token"));
}

TEST_F(TokenServiceTest, TheConfiguredPanelTypeDecidesWhichCredentialCounts)
{
    auto& tokens = TokenService::instance();
    awaitTask(tokens.init());
    EXPECT_FALSE(awaitTask(isLoggedIn()));
    awaitTask(tokens.saveToken("tok"));
    EXPECT_TRUE(awaitTask(isLoggedIn()));

    AppConfig sspanel = AppConfig::builtinDefault();
    sspanel.panelType = PanelType::sspanelMetron;
    // The saved token stays in place; just the panel type changes. For this type the session
    // cookie decides, so the same stored data now means signed out.
    useConfig(sspanel);
    EXPECT_FALSE(awaitTask(tokens.isLoggedIn()));  // a token alone is no SSPanel sign-in
    awaitTask(tokens.saveSspanelCookie("uid=1"));
    EXPECT_TRUE(awaitTask(tokens.isLoggedIn()));
    EXPECT_EQ(awaitTask(tokens.getSspanelCookie()), QString("uid=1"));
}

TEST_F(TokenServiceTest, AbsentTokenIsReadAgainAndClearForgetsEverything)
{
    auto& tokens = TokenService::instance();
    EXPECT_EQ(awaitTask(tokens.getToken()), std::nullopt);
    // Writes to the store without telling the service. The empty result from before must not be
    // remembered, or this token would stay invisible.
    awaitTask(secureWrite("secure_auth_data", "written-behind"));
    EXPECT_EQ(awaitTask(tokens.getToken()), QString("written-behind"));  // the store is read again
    EXPECT_EQ(awaitTask(tokens.getToken()), QString("written-behind"));  // and kept

    // The token is sent as it is, with no scheme word such as Bearer in front.
    EXPECT_EQ(awaitTask(tokens.authHeader()), (HttpHeaders{{"Authorization", "written-behind"}}));
    // Leftovers in the plain preferences are planted so that clear has to empty both places; a
    // surviving cookie there could be migrated again by a later init.
    Preferences::instance().setInt("user_id", 7);
    Preferences::instance().setString("sspanel_session_cookie", "x");
    awaitTask(tokens.saveSspanelCookie("c"));
    awaitTask(tokens.clear());
    EXPECT_EQ(awaitTask(tokens.getToken()), std::nullopt);
    EXPECT_EQ(awaitTask(secureRead("secure_sspanel_session_cookie")), std::nullopt);
    EXPECT_FALSE(Preferences::instance().contains("user_id"));
    EXPECT_FALSE(Preferences::instance().contains("sspanel_session_cookie"));
    // Without a token there is no header at all, not one with an empty value.
    EXPECT_TRUE(awaitTask(tokens.authHeader()).isEmpty());
}

}  // namespace
