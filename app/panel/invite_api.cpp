/*
 * Sends the invitation and commission requests of the signed-in user and turns their outcome into
 * an ApiResult. Each coroutine awaits the reply, hands it to a response handler and catches
 * std::exception around both steps, so a transport failure reaches the caller as a failure value
 * and not as a throw. The technical text of the error goes to the log, a fixed text to the caller.
 */
#include "panel/invite_api.h"

#include "log/log.h"
#include "panel/network_service.h"
#include "panel/token_service.h"

namespace app {

using namespace PanelJson;

namespace {

template <typename T>
ApiResult<T> failed(QStringView tag, const std::exception& error, const QString& text)
{
    logLine(tag, QStringLiteral("Error: ") + exceptionText(error));
    return ApiResult<T>::failure(text);
}

}  // namespace

InviteApi::InviteApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

QCoro::Task<ApiResult<InviteData>> InviteApi::fetch()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/invite/fetch"));
        logLine(u"InviteApi.fetch", QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<InviteData>(response, &InviteData::fromJson);
    } catch (const std::exception& error) {
        co_return failed<InviteData>(u"InviteApi.fetch", error, QStringLiteral("获取邀请信息失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<QString>> InviteApi::generate()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/invite/save"));
        logLine(u"InviteApi.generate", QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<QString>(response, [](const Json& data) {
            const Json& code = member(data, "code");
            // Data {"code": "AB12"} gives the text form of AB12; a bare "AB12", or an object whose
            // code is missing or null, is converted whole.
            return textForm(data.is_object() && !code.is_null() ? code : data);
        });
    } catch (const std::exception& error) {
        co_return failed<QString>(u"InviteApi.generate", error, QStringLiteral("生成邀请码失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> InviteApi::withdraw(QString method, QString account)
{
    try {
        Json body = Json::object();
        body["withdraw_method"] = toStd(method);
        body["withdraw_account"] = toStd(account);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/ticket/withdraw"), body);
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        // A failure here does not prove that the panel did nothing: the request may have gone out
        // before the error, so a repeat can file a second withdrawal.
        co_return failed<bool>(u"InviteApi.withdraw", error, QStringLiteral("提现失败，请稍后重试"));
    }
}

QCoro::Task<ApiResult<bool>> InviteApi::transfer(qint64 amount)
{
    try {
        Json body = Json::object();
        // The amount goes out as a JSON integer without conversion, so 12.50 has to arrive here as
        // 1250.
        body["transfer_amount"] = amount;
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/transfer"), body);
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return failed<bool>(u"InviteApi.transfer", error, QStringLiteral("划转失败，请稍后重试"));
    }
}

}  // namespace app
