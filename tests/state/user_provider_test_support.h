#pragma once

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_sspanel_panel.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/network_service.h"
#include "panel/panel_wiring.h"
#include "panel/token_service.h"
#include "proxy/proxy_wiring.h"
#include "state/user_provider.h"

#include <QTcpServer>

#include <chrono>
#include <functional>

namespace app::test {

// Puts a configuration in force for the rest of the test and forgets the selected endpoint.
void putConfigInForce(const AppConfig& config);

// A loopback port on which nothing listens.
inline quint16 closedLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The process-wide user state against a V2Board-style fake panel (or an SSPanel Metron one) on
// loopback: the configuration names the panel, the route is direct and the time-outs are short.
class UserProviderTest : public AppTest {
protected:
    static constexpr qint64 GB = 1024LL * 1024 * 1024;

    void SetUp() override
    {
        wirePanelServices();  // as the module start-up does
        wireProxyServices();
        ASSERT_NE(panel.start(), 0);
        NetworkService::instance().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        usePanel(PanelType::quorrel);
    }

    // The configuration in force: this panel type at these URLs (default: the fake panel), changed
    // further by `adjust`.
    void usePanel(PanelType type, QStringList urls = {}, const std::function<void(AppConfig&)>& adjust = {})
    {
        if (urls.isEmpty())
            urls << panel.apiUrl();
        AppConfig config = AppConfig::builtinDefault();
        config.apiSettings.urls = urls;
        config.preProxy = {};
        config.panelType = type;
        if (adjust)
            adjust(config);
        putConfigInForce(config);
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    // Points the configuration at a port where nothing listens: requests never reach a panel.
    void useUnreachablePanel()
    {
        usePanel(PanelType::quorrel, {QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort())});
    }

    QString signInDemo()
    {
        const QString token = panel.issueToken(FakeV2boardPanel::demoEmail());
        awaitTask(TokenService::instance().saveToken(token));
        return token;
    }

    FakeV2boardPanel::Json& demo() { return panel.account(FakeV2boardPanel::demoEmail()); }

    UserProvider& provider() { return UserProvider::instance(); }

    void fetch() { awaitTask(provider().fetchUserInfo()); }

    std::optional<QString> storedToken() { return awaitTask(TokenService::instance().getToken()); }

    FakeV2boardPanel panel;
    LogCapture log;
};

}  // namespace app::test
