/*
 * Builds a small configuration around the first pre-proxy node, writes it to disk and brings the
 * core up on it. The steps in start run in a fixed order: text, file, core process, coreReplaced
 * hook, initialisation, setup from the file, listener, wait, portReady hook. A std::exception on
 * the way is logged and becomes false or an absent value, so callers test the result.
 */
#include "proxy/silent_core_start.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/pre_proxy_config_text.h"

#include <exception>
#include <typeinfo>

namespace app {

namespace {

void plog(const QString& message) { logLine(u"ProxyService", message); }

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

SilentCoreStart::SilentCoreStart(Hooks hooks)
    : _hooks(std::move(hooks))
{
}

std::optional<QString> SilentCoreStart::buildMinimalConfig(int mixedPort)
{
    try {
        const PreProxyConfig config = AppConfigService::preProxyConfig();
        if (!config.enabled || config.nodes.isEmpty()) {
            plog(QStringLiteral("⚠️ 前置代理未启用或无节点"));
            return std::nullopt;
        }
        const PreProxyNode& node = config.nodes.first();
        // Used for the log alone, as minimalConfig gets the mixed port itself; 6789 is logged as
        // 6790.
        const int port = mixedPort + 1;
        plog(QStringLiteral("📝 生成最小配置，前置代理节点: %1://%2:%3").arg(node.type, node.server).arg(node.port));
        plog(QStringLiteral("📝 前置代理专用端口: %1").arg(port));
        return PreProxyConfigText::minimalConfig(node, mixedPort);
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 生成最小配置失败: %1").arg(QString::fromUtf8(error.what())));
        // typeid sees through the reference to the thrown type, because std::exception is
        // polymorphic.
        plog(QStringLiteral("堆栈: %1").arg(QString::fromLatin1(typeid(error).name())));
    }
    return std::nullopt;
}

QCoro::Task<bool> SilentCoreStart::start(int mixedPort, std::chrono::milliseconds settle)
{
    try {
        plog(QStringLiteral("📡 为代理拉取订阅静默启动内核..."));
        plog(QStringLiteral("📝 为 Fallback 生成专用端口配置..."));
        const std::optional<QString> text = buildMinimalConfig(mixedPort);
        // Returning here leaves a running core untouched, as nothing has been written or started
        // yet.
        if (!text) {
            plog(QStringLiteral("❌ 无法生成前置代理配置（无前置代理节点）"));
            co_return false;
        }
        const QString path = DesktopCoreService::coreHomeDir() + QStringLiteral("/preproxy_config.yaml");
        PrivateFiles::writeFile(path, text->toUtf8());
        plog(QStringLiteral("✅ 前置代理配置已生成: %1").arg(path));

        plog(QStringLiteral("📡 桌面平台: 启动核心进程..."));
        auto& core = CoreController::instance();
        co_await core.start();
        // Called before the later steps, which may still throw, so the owner learns of the
        // replacement even when the start then fails.
        _hooks.coreReplaced();
        co_await core.initClash();
        const QString setup = co_await core.setupConfig(path);
        plog(QStringLiteral("📡 setupConfig 结果: %1").arg(setup));
        const bool listening = co_await core.startListener();
        plog(QStringLiteral("📡 startListener 结果: %1").arg(flagText(listening)));
        co_await Clock::instance().sleep(settle);
        plog(QStringLiteral("✅ 内核已静默启动，代理端口就绪（临时模式）"));
        _hooks.portReady();
        co_return true;
    } catch (const std::exception& error) {
        plog(QStringLiteral("❌ 静默启动内核失败: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return false;
}

}  // namespace app
