/*
 * Fetches the signed-in user's information and picks the subscription link out of it. One request
 * goes through the user API; a failed result, a user without a link and a thrown std::exception
 * all end as nullopt, so only the log line tells a caller which case it was.
 */
#include "panel/sspanel_metron_subscription_service.h"

#include "log/log.h"
#include "log/redaction.h"
#include "panel/network_exceptions.h"
#include "panel/sspanel_metron_user_api.h"

namespace app {

QCoro::Task<std::optional<QString>> SSPanelMetronSubscriptionService::getSubscribeUrl()
{
    auto slog = [](const QString& line) { logLine(u"SSPanelMetronSubscriptionService", line); };
    try {
        // The temporary API object lives to the end of this full expression, so it outlasts the
        // awaited call.
        const SSPanelResult<SSPanelUser> result = co_await SSPanelMetronUserApi(*_networkService).getUserInfo();
        if (!result.success || !result.data) {
            slog(QStringLiteral("获取用户信息失败"));
            co_return std::nullopt;
        }
        const std::optional<SSPanelSubInfo>& sub = result.data->subInfo;
        if (sub && !sub->link.isEmpty()) {
            // "clash" only when it is a real link; an empty one falls back to the general link.
            const QString link = (sub->clash && !sub->clash->isEmpty()) ? *sub->clash : sub->link;
            // The log gets a fixed placeholder, so the link itself stays out of it.
            slog(QStringLiteral("获取到订阅链接: ") + QString::fromLatin1(redaction::kRedacted));
            co_return link;
        }
        slog(QStringLiteral("用户信息中无订阅链接"));
        co_return std::nullopt;
    } catch (const std::exception& error) {
        slog(QStringLiteral("Get subscribe url error: ") + exceptionText(error));
        co_return std::nullopt;
    }
}

}  // namespace app
