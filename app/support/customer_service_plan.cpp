#include "support/customer_service_plan.h"

#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/plan_api.h"

namespace app {

QCoro::Task<std::optional<QString>> customerServicePlanName(qint64 planId, QString tag, QString failurePrefix)
{
    try {
        const ApiResult<QList<Plan>> result = co_await ApiRegistry::instance().planApi().fetchPlans();
        if (!result.success || !result.data)
            co_return std::nullopt;
        for (const Plan& plan : *result.data) {
            if (plan.id == planId)
                co_return plan.name;
        }
    } catch (const std::exception& error) {
        logLine(tag, failurePrefix + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

}  // namespace app
