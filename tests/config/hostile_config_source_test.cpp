// Configuration sources that answer like a broken or hostile server: each one fails on its own with a
// clear reason, nothing of it reaches the log, and the next source serves the document.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/asset_bundle.h"
#include "config/config.h"
#include "fakes/hostile_panel.h"
#include "platform/reply_limits.h"

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;
using app::test::awaitTask;
using app::test::HostilePanel;
using app::test::LogCapture;

namespace {

// Serves the bad replies from a local server and points the bundle root into the test's own
// folder, so the loader finds no other bundle there by accident.
class HostileConfigSourceTest : public test::AppTest {
protected:
    void SetUp() override
    {
        // A zero return is a fatal failure in SetUp, and GoogleTest then skips the test body,
        // whose URLs need the running server.
        ASSERT_NE(sources.start(), 0);
        AssetBundle::setRoot(folders.root() + QStringLiteral("/bundle"));
    }
    void TearDown() override
    {
        // Settings and bundle root are static and outlive the fixture, so both are put back for
        // the next test in the process.
        Config::resetSettings();
        AssetBundle::setRoot(QString());
    }
    QString url(const char* path) const { return sources.apiUrl() + QString::fromLatin1(path); }

    HostilePanel sources;
};

TEST_F(HostileConfigSourceTest, EachBadSourceFailsAloneAndTheNextServesTheDocument)
{
    // Sits in the bodies of "/cut" and "/portal", so an error text that quoted the reply would
    // carry it into the log.
    const QByteArray secret = "config-secret-marker";
    sources.route("/huge", HostilePanel::Reply::huge(50 * ReplyLimits::kMiB));
    sources.route("/huge-unannounced", HostilePanel::Reply::huge(50 * ReplyLimits::kMiB, false));
    // All 50,000 opening brackets are closed again, so this is well-formed JSON whose oddity is
    // its depth.
    sources.route("/deep", HostilePanel::Reply::json(R"({"panelType":"xboard","x":)" + QByteArray(50000, '[')
                                                     + QByteArray(50000, ']') + "}"));
    // Neither the string nor the object is closed, so parsing breaks off after the marker.
    sources.route("/cut", HostilePanel::Reply::json(R"({"panelType":"xboard","token":")" + secret));
    sources.route("/portal", HostilePanel::Reply::html("<html>" + secret + "</html>"));
    sources.route("/good", HostilePanel::Reply::json(R"({"panelType":"sspanel"})"));
    Config::Settings settings = Config::defaultSettings();
    // The good source stands last, behind all five bad ones.
    settings.sourceUrls = QStringList{url("/huge"), url("/huge-unannounced"), url("/deep"), url("/cut"),
                                      url("/portal"), url("/good")}
                              .join(QStringLiteral(","));
    settings.fetchTimeout = 5s;
    Config::setSettings(settings);

    LogCapture log;
    const AppConfig config = awaitTask(Config::loadConfig(), 30s);
    EXPECT_EQ(config.panelType, PanelType::sspanelMetron);
    const QString tooLarge = ReplyLimits::tooLargeText(ReplyLimits::kConfigDocumentBytes);
    for (const char* path : {"/huge", "/huge-unannounced"})
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ❌ OSS 加载失败 (%1): %2").arg(url(path), tooLarge))) << path;
    // Only the prefix is compared here, which leaves the wording of the reason open.
    for (const char* path : {"/deep", "/cut", "/portal"})
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ❌ OSS 加载失败 (%1): ").arg(url(path)))) << path;
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(secret)));
    // The server may notice a dropped connection a little later, hence the wait instead of a
    // direct check.
    EXPECT_TRUE(test::waitUntil([&] { return sources.sending() == 0; }));
}

}  // namespace
