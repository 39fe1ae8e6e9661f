#include "shell/config_reload_helper.h"

#include "config/app_config_service.h"
#include "config/crypto_config.h"
#include "log/log.h"
#include "panel/aes_util.h"
#include "panel/network_service.h"
#include "panel/region_detector.h"
#include "panel/token_service.h"
#include "platform/preferences.h"
#include "proxy/core_controller.h"
#include "proxy/geodata_service.h"
#include "proxy/proxy_service.h"
#include "proxy/proxy_state.h"
#include "proxy/system_proxy_service.h"
#include "shell/guarded_step.h"

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

namespace app {
namespace {

void log(const QString& message)
{
    logLine(u"ConfigReloadHelper", message);
}

bool reloading = false;

}  // namespace

QCoro::Task<> ConfigReloadHelper::reloadAll()
{
    co_await reload();
}

bool ConfigReloadHelper::isReloading()
{
    return reloading;
}

QCoro::Task<bool> ConfigReloadHelper::reload()
{
    if (reloading) {
        log(QStringLiteral("重载已在进行，忽略本次请求"));
        co_return false;
    }
    reloading = true;
    log(QStringLiteral("开始重载配置... (clearCache=true)"));
    bool configRead = false;
    try {
        co_await stopProxyAndCore();
        co_await clearCaches();
        configRead = co_await reloadConfig();
        co_await reinitAesUtil();
        reinitNetworkService();
        co_await reinitTokenService();
        startDependentServices();
        startProxyService();
    } catch (...) {
        // Every step guards itself; this only keeps the flag honest.
        log(QStringLiteral("重载中断: ") + caughtErrorText(std::current_exception()));
        reloading = false;
        co_return false;
    }
    reloading = false;
    log(QStringLiteral("✅ 所有服务已重新初始化"));
    // Offline the local file stands in for the remote configuration, as at start-up: the reload has
    // done its work. Only the built-in default left means that no configuration could be read at all.
    const ConfigLoadOrigin origin = AppConfigService::instance().configOrigin();
    if (!configRead && origin == ConfigLoadOrigin::asset)
        log(QStringLiteral("远程配置不可用，本地配置已生效"));
    co_return origin != ConfigLoadOrigin::builtinDefault;
}

QCoro::Task<> ConfigReloadHelper::stopProxyAndCore()
{
    std::exception_ptr failure;
    try {
        ProxyService& proxy = ProxyService::instance();
        if (proxy.status().state == ProxyState::running) {
            // The proxy service logs its own failure and answers false; the core is stopped anyway,
            // which ends the connection for certain.
            if (co_await proxy.disconnect())
                log(QStringLiteral("✅ 已断开代理连接"));
            else
                log(QStringLiteral("停止代理/内核失败: 断开代理连接失败"));
        }
        co_await CoreController::instance().stop();
        log(QStringLiteral("✅ 已关闭内核进程"));
        proxy.resetCoreReady();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("停止代理/内核失败: ") + caughtErrorText(failure));

    // The system proxy goes off even when the block above failed.
    failure = nullptr;
    try {
        if (!co_await SystemProxyService::disable())
            throw std::runtime_error("系统代理关闭失败");
        log(QStringLiteral("✅ 已清理系统代理"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("清理系统代理失败: ") + caughtErrorText(failure));
}

QCoro::Task<> ConfigReloadHelper::clearCaches()
{
    // This client keeps no disk cache of network images, so there is no such cache to empty.

    // Both first-time guides show again. A preference store that fails here ends this step quietly.
    try {
        Preferences::instance().remove(QStringLiteral("customer_service_guide_shown"));
        Preferences::instance().remove(QStringLiteral("quick_links_guide_shown"));
    } catch (...) {
        co_return;
    }

    // The configuration fingerprint and the selected API endpoint ("selected_api_url",
    // "selected_api_time"), so that the endpoint is chosen anew.
    std::exception_ptr failure;
    try {
        co_await AppConfigService::instance().clearCache();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log(QStringLiteral("清除缓存失败: ") + caughtErrorText(failure));
        co_return;
    }
    log(QStringLiteral("✅ 缓存已清除"));
}

QCoro::Task<bool> ConfigReloadHelper::reloadConfig()
{
    std::exception_ptr failure;
    bool read = false;
    try {
        read = co_await AppConfigService::instance().refreshConfig();
        if (!read)
            throw std::runtime_error("未能读取配置");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("OSS refresh 失败: ") + caughtErrorText(failure));
    else
        log(QStringLiteral("✅ OSS 配置已重新加载"));
    co_return read;
}

QCoro::Task<> ConfigReloadHelper::reinitAesUtil()
{
    std::exception_ptr failure;
    try {
        co_await AesUtil::init();
        CryptoConfig::logStatus();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("AES 工具初始化失败: ") + caughtErrorText(failure));
    else
        log(QStringLiteral("✅ AES 加密工具已重新初始化"));
}

void ConfigReloadHelper::reinitNetworkService()
{
    try {
        // The routing decision that the new client starts is not waited for.
        NetworkService::instance().init();
        log(QStringLiteral("✅ NetworkService 已重新初始化"));
    } catch (...) {
        log(QStringLiteral("NetworkService 初始化失败: ") + caughtErrorText(std::current_exception()));
    }
}

QCoro::Task<> ConfigReloadHelper::reinitTokenService()
{
    std::exception_ptr failure;
    try {
        co_await TokenService::instance().init();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log(QStringLiteral("TokenService 初始化失败: ") + caughtErrorText(failure));
    else
        log(QStringLiteral("✅ TokenService 已重新初始化"));
}

void ConfigReloadHelper::startDependentServices()
{
    // Started one after the other; none is waited for. The geodata files and the proxy port are
    // handled once per process, so those two return at once in a reload.
    startGuardedStep(&log, QStringLiteral("地理数据库初始化失败: "), [] { return GeodataService::instance().init(); });
    startGuardedStep(&log, QStringLiteral("地区检测服务初始化失败: "), []() -> QCoro::Task<> {
        RegionDetector::instance().init();
        co_return;
    });
    startGuardedStep(&log, QStringLiteral("代理端口服务初始化失败: "), [] { return ProxyService::loadProxyPort(); });
    startGuardedStep(&log, QStringLiteral("订阅设置服务初始化失败: "), [] { return ProxyService::loadProxySettings(); });
}

void ConfigReloadHelper::startProxyService()
{
    // Restores node, mode and TUN and starts the hourly plan check when a sign-in is stored; not
    // waited for.
    startGuardedStep(&log, QStringLiteral("ProxyService 初始化失败: "), [] { return ProxyService::instance().init(); });
}

}  // namespace app
