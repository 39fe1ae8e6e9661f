#include "common/process_reset.h"

#include "config/app_config_service.h"
#include "config/asset_bundle.h"
#include "config/config.h"
#include "panel/api_registry.h"
#include "panel/notice_api.h"
#include "panel/region_detector.h"
#include "panel/sspanel_metron_notices.h"
#include "panel/token_service.h"
#include "platform/network.h"
#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/custom_rules_service.h"
#include "proxy/delay_test_service.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "shell/startup_state.h"
#include "shell/time_check_service.h"
#include "shell/tray/tray_service.h"
#include "shell/tray/windows_admin_startup.h"
#include "shell/window/window_service.h"
#include "state/theme_provider.h"
#include "state/user_provider.h"
#include "ui/picture_budget.h"
#include "ui/toast_service.h"
#include "ui/window_controls.h"

#include <QNetworkAccessManager>

namespace app::test {

void resetProcessWideServices()
{
    // From the top down: what a screen or the user state holds first, then what it was built on.
    StartupState::instance().resetForTests();
    TimeCheckService::instance().reset();
    TrayService::instance().resetForTests();
    WindowsAdminStartup::instance().resetForTests();
    WindowService::instance().resetForTest();
    // Open dialogs and pushed pages are left to the fixtures that show them: ending them here would
    // resume the awaiting coroutines of a test that has already returned.
    ToastService::instance().reset();
    SnackBarService::instance().reset();
    WindowControls::setHooks({});
    PictureBudget::instance().reset();

    UserProvider::instance().reset();
    ThemeProvider::instance().reset();

    ProxyService::instance().reset();
    ProxyService::resetSettings();
    PreProxyService::instance().reset();
    ClashConfigService::instance().reset();
    ClashConfigService::instance().restoreDefaultSeams();
    CoreConfigLoader::instance().restoreDefaultSeams();
    CustomRulesService::instance().reset();
    DelayTestService::instance().clearResults();
    SystemProxyService::resetForTests();

    TokenService::instance().reset();
    RegionDetector::instance().reset();
    ApiRegistry::instance().noticeApi().clearCache();
    installSspanelMetronBranches();  // the SSPanel Metron notices and password change, as at start

    AppConfigService::instance().reset();
    Config::resetSettings();
    AssetBundle::setRoot(QString());

    // A kept connection remembers the TLS trust of the test that opened it: a later test whose server
    // gets the same loopback port would meet that connection and be refused its own certificate.
    networkManager().clearConnectionCache();
}

}  // namespace app::test
