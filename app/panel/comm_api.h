#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/panel_config.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The two calls that need no sign-in: the panel's public settings (cached for the life of the
// process after the first success) and the e-mail verification code.
class CommApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    CommApi();

    QCoro::Task<ApiResult<PanelConfig>> getGuestConfig();
    QCoro::Task<ApiResult<bool>> sendEmailVerify(QString email);

    static const std::optional<PanelConfig>& cachedConfig();
    // Forgets the cached settings (a new run, in tests).
    static void resetCacheForTest();
};

}  // namespace app
