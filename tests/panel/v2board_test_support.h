#pragma once

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/network_service.h"
#include "panel/panel_wiring.h"
#include "panel/token_service.h"
#include "panel_test_support.h"

#include <chrono>

namespace app::test {

// A V2Board-style panel of a given type on loopback, the configuration pointing at it (direct
// route, no pre-proxy) and short transport time-outs.
class V2boardPanelTest : public AppTest {
protected:
    using Flavor = FakeV2boardPanel::Flavor;

    void SetUp() override
    {
        wirePanelServices();  // as the module start-up does
        ASSERT_NE(panel.start(), 0);
        NetworkService::instance().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        usePanel(PanelType::quorrel);
    }

    static Flavor flavorOf(PanelType type)
    {
        switch (type) {
        case PanelType::v2board: return Flavor::v2board;
        case PanelType::v2boardRuel: return Flavor::v2boardRuel;
        case PanelType::xboard: return Flavor::xboard;
        default: return Flavor::quorrel;
        }
    }

    // The configuration in force names the panel with this type; the fake behaves like one.
    void usePanel(PanelType type, const NoticesConfig& notices = {}, QStringList urls = {})
    {
        if (urls.isEmpty())
            urls << panel.apiUrl();
        AppConfig config = configWith(urls, preProxyConfig(false, false));
        config.panelType = type;
        config.notices = notices;
        useConfig(config);
        panel.setFlavor(flavorOf(type));
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    // Stores a token that the panel accepts for the demo account.
    QString signInDemo()
    {
        const QString token = panel.issueToken(FakeV2boardPanel::demoEmail());
        awaitTask(TokenService::instance().saveToken(token));
        return token;
    }

    FakeV2boardPanel panel;
    LogCapture log;
};

}  // namespace app::test
