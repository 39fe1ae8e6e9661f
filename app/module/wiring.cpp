#include "module/wiring.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "module/module_runner.h"
#include "module/web_view_cookies.h"
#include "panel/auth_service.h"
#include "panel/panel_wiring.h"
#include "panel/sspanel_metron_subscription_service.h"
#include "panel/token_service.h"
#include "platform/platform_log.h"
#include "proxy/proxy_service.h"
#include "proxy/proxy_wiring.h"
#include "proxy/subscription_service.h"
#include "screens/account/more_options.h"
#include "shell/config_reload_helper.h"
#include "shell/root_app.h"
#include "shell/tray/tray_service.h"
#include "shell/window/window_control_hooks.h"
#include "state/user_provider.h"
#include "support/customer_service.h"
#include "support/chatwoot_chat_screen.h"
#include "screens/home/image_preview.h"

namespace app {

void wireServices()
{
    // platform -> log: the platform's failure lines
    setPlatformLogSink([](QStringView tag, const QString& message) { logLine(tag, message); });

    // config -> panel: a configuration that changes the panel forgets the stored sign-in
    AppConfigService::instance().setCredentialsClearer([] { return TokenService::instance().clear(); });

    // panel: an unauthorised reply signs out and returns to "/login" (shell)
    wirePanelServices();
    AuthService::instance().setLoginNavigator([] { return RootApp::showLoginAfterLostSession(); });

    // panel <-> proxy: the transport's routes through the local proxy, the sign-out's proxy clean-up,
    // what the core configuration and the delay tests read of the proxy engine
    wireProxyServices();

    // proxy: the subscription download starts the core when it goes through the proxy, and reads the
    // SSPanel Metron subscription link from the panel
    SubscriptionService& subscriptions = SubscriptionService::instance();
    subscriptions.setCoreStarter([] { return ProxyService::instance().holdCoreForSubscription(); });
    subscriptions.setViaProxySetting([] { return ProxyService::updateSubscriptionViaProxy; });
    subscriptions.setSSPanelSubscribeUrlSource([]() -> QCoro::Task<std::optional<QString>> {
        SSPanelMetronSubscriptionService sspanel;
        co_return co_await sspanel.getSubscribeUrl();
    });

    // state -> support: the support chat follows the signed-in user
    UserProvider::setSupportChat({
        [](User user) { return CustomerService::instance().initializeGlobalClient(std::move(user)); },
        [] {
            CustomerService::instance().disconnectGlobalClient();
            CustomerService::instance().clearUser();
        },
    });

    // screens -> support: an image of a chat message opens in the image preview
    ChatwootChatScreen::setImagePreviewer([](QString url) { return ImagePreview::show(std::move(url)); });

    // shell -> support: the configuration warning's "联系客服"
    RootApp::setCustomerServiceOpener([] { return CustomerService::instance().open(); });
    // ui -> shell: the title bar, window chrome and page headers drive the shell's window
    WindowControls::setHooks(windowControlHooks());
    // shell: the tray's "重载配置" runs the full reload
    TrayService::instance().setConfigReloader([] { return ConfigReloadHelper::reloadAll(); });

    // screens -> shell: the start-up gate's update and clock checks, the about page's update check
    installUpdateChecks();
    // screens -> shell: the main frame leaves through the tray's quit; the home page refreshes the
    // tray's nodes
    installMainFrameActions();

    // screens -> shell: clearing the cache on the more-options page runs the full reload
    MoreOptions::setCacheReloader([] { return ConfigReloadHelper::reload(); });
    // module -> screens: clearing the cache also deletes the customer-service web views' cookies
    MoreOptions::setCookieClearer([] { return clearWebViewCookies(); });
}

}  // namespace app
