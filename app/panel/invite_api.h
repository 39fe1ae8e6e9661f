#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/invite_data.h"

#include <QCoroTask>
#include <QString>

namespace app {

// Invitation codes and commission of a V2Board-style panel.
class InviteApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    InviteApi();

    QCoro::Task<ApiResult<InviteData>> fetch();
    // The new code (or the reply's data in text form).
    QCoro::Task<ApiResult<QString>> generate();
    // Goes to the panel's ticket path, as the panel expects.
    QCoro::Task<ApiResult<bool>> withdraw(QString method, QString account);
    // `amount` in cents.
    QCoro::Task<ApiResult<bool>> transfer(qint64 amount);
};

}  // namespace app
