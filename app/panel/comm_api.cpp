/*
 * Fetches the panel's guest configuration and asks for verification mails, both without a token.
 * The configuration is kept in one process-wide cache that all CommApi objects share.
 */
#include "panel/comm_api.h"

#include "panel/network_service.h"
#include "panel/token_service.h"

namespace app {

namespace {

std::optional<PanelConfig>& cache()
{
    // Created on first use and kept until the program ends, so the reference handed out by
    // cachedConfig() stays valid; its content may change.
    static std::optional<PanelConfig> config;
    return config;
}

}  // namespace

CommApi::CommApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

const std::optional<PanelConfig>& CommApi::cachedConfig()
{
    return cache();
}

void CommApi::resetCacheForTest()
{
    cache().reset();
}

QCoro::Task<ApiResult<PanelConfig>> CommApi::getGuestConfig()
{
    // After one success no further request is made until the cache is reset.
    if (cache())
        co_return ApiResult<PanelConfig>::ok(*cache());
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/guest/comm/config"), false);
        ApiResult<PanelConfig> result =
            handleResponse<PanelConfig>(response, &PanelConfig::fromJson, QStringLiteral("获取面板配置"));
        // Failures are not stored, so the next call asks the panel again.
        if (result.success && result.data)
            cache() = *result.data;
        co_return result;
    } catch (const std::exception&) {
        // Transport errors become a failed result here, so callers need not catch them.
        co_return ApiResult<PanelConfig>::failure(QStringLiteral("获取面板配置失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> CommApi::sendEmailVerify(QString email)
{
    try {
        Json body = Json::object();
        body["email"] = email.toStdString();
        const HttpResponse response =
            co_await post(QStringLiteral("api/v1/passport/comm/sendEmailVerify"), body, false);
        co_return handleBoolResponse(response, QStringLiteral("发送验证码"));
    } catch (const std::exception&) {
        co_return ApiResult<bool>::failure(QStringLiteral("发送验证码失败，请稍后重试"));
    }
}

}  // namespace app
