// Opening the configured customer-service channel.

#include "support/customer_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "support/crisp_service.h"
#include "support/customer_service_pages.h"
#include "support/customer_service_plan.h"
#include "support/customer_service_user.h"
#include "ui/shell_palette.h"

namespace app {

namespace {

void clog(const QString& message)
{
    logLine(u"CustomerService", message);
}

QCoro::Task<> openCrisp()
{
    clog(QStringLiteral("使用 Crisp 客服"));
    co_await CrispService::open();
}

QCoro::Task<> openChatwoot()
{
    clog(QStringLiteral("使用 Chatwoot 客服"));
    const ChatwootConfig config = AppConfigService::instance().config().customerService.chatwoot;
    if (!config.baseUrl) {
        clog(QStringLiteral("Chatwoot 配置不完整"));
        co_return;
    }
    if (config.hasInbox()) {
        clog(QStringLiteral("使用原生聊天页面"));
        co_await CustomerServicePages::openChatwootChat();
        co_return;
    }
    if (config.hasWebsiteWidget()) {
        clog(QStringLiteral("在内嵌网页中打开 Chatwoot 网页聊天"));
        const QString url = *config.baseUrl + QStringLiteral("/widget?website_token=") + *config.websiteToken;
        co_await CustomerServicePages::openWebView(QStringLiteral("在线客服"), url);
        co_return;
    }
    clog(QStringLiteral("Chatwoot 配置不完整"));
}

QCoro::Task<> openCustom()
{
    const std::optional<QString> script = AppConfigService::instance().config().customerService.custom;
    clog(QStringLiteral("使用自定义客服"));
    if (!script || script->trimmed().isEmpty()) {
        clog(QStringLiteral("自定义客服脚本为空"));
        co_return;
    }
    clog(QStringLiteral("自定义客服脚本长度: ") + QString::number(script->size()));
    const bool isDark = ShellPalette::instance().dark();
    const std::optional<User> user = CustomerService::instance().currentUser();
    std::optional<QString> planName;
    if (user) {
        if (user->planId && *user->planId >= 1)
            planName = co_await customerServicePlanName(*user->planId, QStringLiteral("CustomerService"),
                                                        QStringLiteral("获取套餐列表失败: "));
        clog(QStringLiteral("用户信息: [REDACTED]"));
    }
    const QString bridgeData = customServiceBridgeData(*script, isDark, user, planName);
    clog(QStringLiteral("在内嵌网页中打开自定义客服页面"));
    co_await CustomerServicePages::openCustomPage(bridgeData);
}

}  // namespace

QCoro::Task<> CustomerService::open()
{
    if (!isConfigured()) {
        clog(QStringLiteral("没有配置客服系统"));
        co_return;
    }
    markAsRead();  // not awaited: the count drops at once, the read mark is kept on its own
    try {
        switch (currentType()) {
        case CustomerServiceType::crisp:
            co_await openCrisp();
            break;
        case CustomerServiceType::chatwoot:
            co_await openChatwoot();
            break;
        case CustomerServiceType::custom:
            co_await openCustom();
            break;
        case CustomerServiceType::none:
            clog(QStringLiteral("没有可用的客服系统"));
            break;
        }
    } catch (const std::exception& error) {
        clog(QStringLiteral("打开客服失败: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace app
