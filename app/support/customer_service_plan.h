#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The name of the panel plan with this id, from the panel's plan list; none when the list cannot be
// had or holds no such plan. A failure is logged under the tag as "<failurePrefix><error>".
QCoro::Task<std::optional<QString>> customerServicePlanName(qint64 planId, QString tag, QString failurePrefix);

}  // namespace app
