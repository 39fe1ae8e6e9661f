#pragma once

// The home page and the node list against real parts: a V2Board-style fake panel on loopback (the
// demo account, its plan and its subscription of three nodes), the subscription downloaded and parsed
// for real, and the fake core as a real child process whose configuration names the same nodes. The
// system proxy goes through its stand-in; toasts, dialogs and the root navigator start empty.

#include "proxy/core_fixture.h"
#include "shell/tray_test_support.h"

#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/auth_service.h"
#include "panel/network_service.h"
#include "panel/panel_test_support.h"
#include "panel/token_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/delay_test_service.h"
#include "proxy/proxy_service.h"
#include "proxy/subscription_service.h"
#include "proxy/system_proxy_values.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QStringList>

#include <chrono>
#include <functional>

namespace app::test {

inline const QString kHongKong = QStringLiteral("🇭🇰 香港 01");
inline const QString kJapan = QStringLiteral("🇯🇵 日本 01");
inline const QString kUnitedStates = QStringLiteral("🇺🇸 美国 01");
inline const QString kAutoChoice = QStringLiteral("自动选择");

class HomeTest : public CoreFixture {
protected:
    static constexpr qint64 GB = 1024LL * 1024 * 1024;

    void SetUp() override
    {
        using namespace std::chrono_literals;
        CoreFixture::SetUp();
        ASSERT_NE(panel.start(), 0);
        panel.setFlavor(FakeV2boardPanel::Flavor::v2board);
        NetworkService::instance().setTimeouts(2000ms, 2000ms);
        useShop(true);

        resetProxyServiceForTests();
        DelayTestService::instance().clearResults();
        DelayTestService::instance().setDelayReductionSource([] { return 0; });
        SubscriptionService::instance().clearCache();
        useTheCoreConfiguration();

        ToastService::instance().reset();
        DialogService::instance().reset();
        NavigationService::instance().reset();
        awaitTask(UserProvider::instance().logout());
    }

    void TearDown() override
    {
        DialogService::instance().reset();
        NavigationService::instance().reset();
        ProxyService::instance().reset();
        CoreFixture::TearDown();
        awaitTask(UserProvider::instance().logout());
    }

    // The configuration in force names the fake panel (type v2board, direct route), with the shop on
    // or off.
    void useShop(bool enabled)
    {
        AppConfig config = configWith({panel.apiUrl()}, preProxyConfig(false, false));
        config.panelType = PanelType::v2board;
        config.features.shop.enable = enabled;
        useConfig(config);
        NetworkService::instance().init();
        awaitTask(NetworkService::instance().configureProxy());
    }

    // The core's configuration names the subscription's nodes, in a main selector group and the
    // automatic-choice group.
    void useTheCoreConfiguration()
    {
        controllerPort = freePort();
        ControllerClient::setDefaultBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(controllerPort)));
        ControllerClient::setSecret(QStringLiteral("s3cret"));
        generated = QStringLiteral(
                        "mixed-port: %1\n"
                        "allow-lan: false\n"
                        "mode: rule\n"
                        "external-controller: \"127.0.0.1:%2\"\n"
                        "secret: \"s3cret\"\n"
                        "proxies:\n"
                        "  - {name: \"%3\", type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                        "  - {name: \"%4\", type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: x}\n"
                        "  - {name: \"%5\", type: ss, server: 127.0.0.1, port: 3, cipher: aes-128-gcm, password: x}\n"
                        "proxy-groups:\n"
                        "  - name: Vemra\n"
                        "    type: select\n"
                        "    proxies: [\"♻️ 自动选择\", \"%3\", \"%4\", \"%5\", DIRECT]\n"
                        "  - name: \"♻️ 自动选择\"\n"
                        "    type: url-test\n"
                        "    proxies: [\"%3\", \"%4\", \"%5\"]\n"
                        "rules:\n"
                        "  - MATCH,Vemra\n")
                        .arg(ProxyService::mixedPort)
                        .arg(controllerPort)
                        .arg(kHongKong, kJapan, kUnitedStates);
        auto& seams = CoreConfigLoader::instance().seams();
        seams.generate = [this](Subscription) -> QCoro::Task<QString> { co_return QString(generated); };
        seams.settle = std::chrono::milliseconds(20);
    }

    FakeV2boardPanel::Json& demo() { return panel.account(FakeV2boardPanel::demoEmail()); }

    // The demo account is signed in and UserProvider holds it.
    void signInDemo()
    {
        awaitTask(TokenService::instance().saveToken(panel.issueToken(FakeV2boardPanel::demoEmail())));
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_TRUE(UserProvider::instance().hasUser()) << logs.joined().toStdString();
    }

    static QStringList toasts()
    {
        QStringList texts;
        for (const ToastService::Record& record : ToastService::instance().history())
            texts << record.text;
        return texts;
    }

    static ProxyService& proxy() { return ProxyService::instance(); }
    bool systemProxyOn() { return awaitTask(SystemProxyValues::instance().read()).enabled; }

    FakeV2boardPanel panel;
};

}  // namespace app::test
