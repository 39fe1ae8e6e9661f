#pragma once

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_sspanel_panel.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "panel_test_support.h"

#include <chrono>

namespace app::test {

// An SSPanel Metron panel on loopback, the configuration naming it with the type sspanelMetron
// (direct route, no pre-proxy) and short transport time-outs.
class SspanelPanelTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(panel.start(), 0);
        NetworkService::instance().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        usePanel();
    }

    void TearDown() override { awaitTask(TokenService::instance().clear()); }

    // The configuration in force: these base URLs (default: the fake panel) and these shop classes.
    void usePanel(QStringList urls = {}, QList<SSPanelShopClass> shopClasses = {}, NoticesConfig notices = {})
    {
        if (urls.isEmpty())
            urls << panel.sspanelUrl();
        AppConfig config = configWith(urls, preProxyConfig(false, false));
        config.panelType = PanelType::sspanelMetron;
        config.sspanelMetronShop = shopClasses;
        config.notices = notices;
        useConfig(config);
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    // Stores a session cookie that the panel accepts for the demo account.
    QString signInDemo()
    {
        const QString cookie = QStringLiteral("PHPSESSID=") + panel.issueSession(FakeSspanelPanel::demoEmail());
        awaitTask(TokenService::instance().saveSspanelCookie(cookie));
        return cookie;
    }

    FakeSspanelPanel panel;
    LogCapture log;
};

}  // namespace app::test
