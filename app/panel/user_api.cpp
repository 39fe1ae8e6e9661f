/*
 * Offers the panel's account requests as coroutines that return an ApiResult. Each builds its JSON
 * body if it needs one, awaits get or post and hands the response to a reader that makes the typed
 * result. Exceptions on the way are caught inside the method and become a failure with a text for
 * the user, except in getCommConfig, which falls back to defaults. Check-in and gift card replies
 * have readers of their own here, because they need more than one converted value. Changing the
 * password takes another route on an SSPanel Metron panel, through a function that has to be
 * registered first.
 */
#include "panel/user_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/format_bytes.h"
#include "panel/network_service.h"
#include "panel/token_service.h"

#include <cmath>

namespace app {

using namespace PanelJson;

namespace {

const QString networkErrorText = QStringLiteral("网络错误，请稍后重试");

// A static inside a function is created on first use, so the changer can be registered even during
// static initialisation. It is empty until then.
UserApi::SspanelPasswordChanger& sspanelPasswordChanger()
{
    static UserApi::SspanelPasswordChanger changer;
    return changer;
}

void logError(const QString& label, const std::exception& error)
{
    logLine(u"UserApi", label + exceptionText(error));
}

// Common end of the catch blocks: the label and the exception go to the log, while the caller gets
// a text from requestFailureText, with the general network message passed in as fallback.
template <typename T>
ApiResult<T> networkError(const QString& label, const std::exception& error)
{
    logError(label, error);
    return ApiResult<T>::failure(requestFailureText(error, networkErrorText));
}

// The "message" of a decoded body in text form, none when absent or null.
std::optional<QString> messageOf(const Json& body)
{
    const Json& message = member(body, "message");
    if (message.is_null())
        return std::nullopt;
    // The text form also keeps a message that is a number or another JSON kind, so the user still
    // sees what the panel sent.
    return textForm(message);
}

}  // namespace

QString CheckinResult::trafficText(qint64 traffic)
{
    if (traffic == 0)
        return QString();
    // The sign is written separately, so formatBytes gets a positive number: -2048 becomes "-"
    // followed by the text for 2048. Zero gives an empty text above.
    if (traffic < 0)
        return QStringLiteral("-") + formatBytes(-traffic);
    return formatBytes(traffic);
}

UserApi::UserApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

// The changer is shared by all UserApi objects, so setting it affects each of them. An empty
// function makes changePassword fail on an SSPanel Metron panel.
void UserApi::setSspanelPasswordChanger(SspanelPasswordChanger changer)
{
    sspanelPasswordChanger() = std::move(changer);
}

QCoro::Task<ApiResult<User>> UserApi::getUserInfo()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/info"));
        // User::fromJson raises an error on a reply without an email, so such a reply does not
        // produce a half-filled account.
        co_return handleResponse<User>(response, &User::fromJson, QStringLiteral("获取用户信息"));
    } catch (const std::exception& error) {
        co_return networkError<User>(QStringLiteral("获取用户信息异常: "), error);
    }
}

QCoro::Task<ApiResult<UserSubscribe>> UserApi::getSubscribe()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/getSubscribe"));
        // Reads the reply both as account and as plan, so it needs the account fields to be valid;
        // getSubscribeInfo does not.
        co_return handleResponse<UserSubscribe>(response, &UserSubscribe::fromJson, QStringLiteral("获取订阅信息"));
    } catch (const std::exception& error) {
        co_return networkError<UserSubscribe>(QStringLiteral("获取订阅信息异常: "), error);
    }
}

// Asks the same address as getSubscribe but reads only the plan part. Account fields are not
// looked at, so a missing email does not matter here.
QCoro::Task<ApiResult<SubscribeInfo>> UserApi::getSubscribeInfo()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/getSubscribe"));
        co_return handleResponse<SubscribeInfo>(response, &SubscribeInfo::fromJson, QStringLiteral("获取订阅信息"));
    } catch (const std::exception& error) {
        co_return networkError<SubscribeInfo>(QStringLiteral("获取订阅信息异常: "), error);
    }
}

QCoro::Task<ApiResult<UserCommConfig>> UserApi::getCommConfig()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/comm/config"));
        co_return handleResponse<UserCommConfig>(response, &UserCommConfig::fromJson);
    } catch (const std::exception& error) {
        logError(QStringLiteral("获取用户配置失败: "), error);
        // An exception yields a successful result with default settings, so a caller cannot tell
        // it from a fetched configuration; only the log shows the difference. A failure that
        // handleResponse returns itself is passed on unchanged.
        co_return ApiResult<UserCommConfig>::ok(UserCommConfig::defaults());
    }
}

QString UserApi::luckyInput(double amount, const QString& unit)
{
    // Whole amounts are written without decimals and others with two: 5.0 with "GB" gives "5GB",
    // and 1.5 gives "1.50GB". The amount must fit a 64-bit integer, because a whole one is cast to
    // it.
    const QString number = amount == std::floor(amount) ? QString::number(static_cast<qint64>(amount))
                                                        : QString::number(amount, 'f', 2);
    return number + unit;
}

// Shared by checkin and luckyCheckin. It works on the whole body, since the message and the
// traffic stand beside "data" and not inside it.
ApiResult<CheckinReply> UserApi::readCheckin(const HttpResponse& response, const QString& failureText)
{
    const Json body = decodeJson(response);
    if (response.statusCode == 200 && body.is_object()) {
        CheckinReply reply;
        const Json& data = member(body, "data");
        // There are two levels of success: the ApiResult says that the panel answered properly,
        // while reply.success says that the check-in was granted. With "data" false the result is
        // still ok, and the caller has to look at reply.success.
        reply.success = data.is_boolean() && data.get<bool>();
        reply.message = text(body, "message").value_or(QString());
        reply.traffic = integer(body, "traffic").value_or(0);
        return ApiResult<CheckinReply>::ok(reply);
    }
    // Reached for any status other than 200 and for a 200 whose body is not an object. The panel's
    // own message is preferred to the given text.
    return ApiResult<CheckinReply>::failure(messageOf(body).value_or(failureText), response.statusCode);
}

QCoro::Task<ApiResult<CheckinReply>> UserApi::checkin()
{
    try {
        Json body = Json::object();
        // Type 1 is the plain check-in; luckyCheckin sends 2 to the same address together with an
        // input.
        body["type"] = 1;
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/checkin"), body);
        co_return readCheckin(response, QStringLiteral("签到失败"));
    } catch (const std::exception& error) {
        co_return networkError<CheckinReply>(QStringLiteral("签到异常: "), error);
    }
}

// The unit is taken by value, so it lives in the coroutine and stays valid whatever the caller
// does while the request runs.
QCoro::Task<ApiResult<CheckinReply>> UserApi::luckyCheckin(double amount, QString unit)
{
    try {
        Json body = Json::object();
        body["type"] = 2;
        body["input"] = toStd(luckyInput(amount, unit));
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/checkin"), body);
        co_return readCheckin(response, QStringLiteral("运气签到失败"));
    } catch (const std::exception& error) {
        co_return networkError<CheckinReply>(QStringLiteral("运气签到异常: "), error);
    }
}

QCoro::Task<ApiResult<bool>> UserApi::changePassword(QString newPassword, QString oldPassword)
{
    try {
        // The panel type is asked on each call, so a configuration that changes at run time takes
        // effect with the next password change.
        if (AppConfigService::instance().isSSPanelMetron()) {
            // The SSPanel Metron panel changes the password through its own user API.
            const SspanelPasswordChanger changer = sspanelPasswordChanger();
            // Without a registered changer no request is sent and the call fails at once.
            if (!changer)
                co_return ApiResult<bool>::failure(QStringLiteral("修改密码失败"));
            // Calls a copy held by this coroutine, so the shared changer can be replaced during
            // the await without destroying the one that is running. The new password comes first
            // and the old one second, as in this method's own parameters.
            ApiResult<bool> result = co_await changer(newPassword, oldPassword);
            // The outcome is rebuilt, so success is reported as true whatever value the changer
            // put in its result, and a failure without a message gets the general text.
            if (result.success)
                co_return ApiResult<bool>::ok(true);
            co_return ApiResult<bool>::failure(result.message.value_or(QStringLiteral("修改密码失败")));
        }
        Json body = Json::object();
        body["old_password"] = toStd(oldPassword);
        body["new_password"] = toStd(newPassword);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/changePassword"), body);
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("修改密码异常: "), error);
    }
}

// The settings are sent exactly as given; names and values are not checked here, so the caller
// must use the keys the panel knows.
QCoro::Task<ApiResult<bool>> UserApi::update(Json settings)
{
    try {
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/update"), settings);
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("更新设置异常: "), error);
    }
}

QCoro::Task<ApiResult<bool>> UserApi::unbindTelegram()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/unbindTelegram"));
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("解绑异常: "), error);
    }
}

QCoro::Task<ApiResult<Json>> UserApi::getTelegramBotInfo()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("api/v1/user/telegram/getBotInfo"));
        // The data only has to be an object and is passed on as raw JSON. The lambda returns by
        // value, so the result holds its own copy and does not refer into the decoded body.
        co_return handleResponse<Json>(response, [](const Json& data) { return requireObject(data, "bot info"); });
    } catch (const std::exception& error) {
        co_return networkError<Json>(QStringLiteral("获取Bot信息异常: "), error);
    }
}

QCoro::Task<ApiResult<bool>> UserApi::newPeriod()
{
    try {
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/newPeriod"), Json::object());
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("流量续期异常: "), error);
    }
}

// Reads a flat reply, with "data", "message", "type" and "value" side by side at the top level.
// redeemGiftCardCode uses another address and expects the message and the rewards inside "data".
QCoro::Task<ApiResult<GiftCardResult>> UserApi::redeemGiftcard(QString code)
{
    try {
        Json body = Json::object();
        body["giftcard"] = toStd(code);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/redeemgiftcard"), body);
        // Logged before decoding, so a reply that cannot be decoded still leaves a trace.
        logLine(u"UserApi", QStringLiteral("redeemGiftcard Response: ") + replyForLog(response));
        const Json decoded = decodeJson(response);
        if (response.statusCode != 200) {
            co_return ApiResult<GiftCardResult>::failure(
                text(decoded, "message").value_or(QStringLiteral("礼品卡兑换失败")), response.statusCode);
        }
        const Json& data = member(decoded, "data");
        const std::optional<QString> message = text(decoded, "message");
        const std::optional<qint64> type = integer(decoded, "type");
        const Json& value = member(decoded, "value");
        // Both true and the integer 1 mean redeemed; other values, including the text "1", do not.
        const bool redeemed = (data.is_boolean() && data.get<bool>()) || (data.is_number_integer() && data.get<qint64>() == 1);
        if (!redeemed) {
            // This failure can carry status 200, since the panel answers a refused card that way
            // too. Callers must go by the result's success and not by the status code.
            co_return ApiResult<GiftCardResult>::failure(message.value_or(QStringLiteral("礼品卡兑换失败")),
                                                         response.statusCode);
        }
        // From here on this variable hides the text function of the same name, so members have to
        // be read with it before this line.
        QString text = message.value_or(QStringLiteral("礼品卡兑换成功"));
        // When both type and value are present, the message built from them replaces the panel's
        // own. A type of 0 counts as present, because only the optional is tested.
        if (type && !value.is_null())
            text = giftCardRewardMessage(*type, value);
        co_return ApiResult<GiftCardResult>::ok({true, text});
    } catch (const std::exception& error) {
        co_return networkError<GiftCardResult>(QStringLiteral("礼品卡兑换异常: "), error);
    }
}

QCoro::Task<ApiResult<GiftCardResult>> UserApi::redeemGiftCardCode(QString code)
{
    try {
        Json body = Json::object();
        body["code"] = toStd(code);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/giftcard/redeem"), body);
        const Json decoded = decodeJson(response);
        if (response.statusCode != 200) {
            // Takes a message of any JSON kind through messageOf, so an error reply with an
            // unusual message still gives the user something to read.
            co_return ApiResult<GiftCardResult>::failure(
                messageOf(decoded).value_or(QStringLiteral("礼品卡兑换失败")), response.statusCode);
        }
        const Json& data = member(decoded, "data");
        // A 200 reply without an object in "data" cannot be read as a redemption and is reported
        // as a format error.
        if (!decoded.is_object() || !data.is_object())
            co_return ApiResult<GiftCardResult>::failure(QStringLiteral("礼品卡兑换响应格式错误"), response.statusCode);
        // The new variable is already in scope inside its own initialiser, so the function of the
        // same name needs the PanelJson prefix.
        QString text = PanelJson::text(data, "message").value_or(QStringLiteral("兑换成功"));
        const Json& rewards = member(data, "rewards");
        // Missing or null rewards are allowed. Any other kind that is not a list throws, and the
        // handler below turns that into a failure.
        if (!rewards.is_null() && !rewards.is_array())
            throw ModelReadError("\"rewards\" must be a list");
        // An empty list leaves the message as it is, with no line break at the end. Two rewards
        // give three lines: the message and then one line for each reward.
        if (rewards.is_array() && !rewards.empty()) {
            QStringList lines;
            for (const Json& reward : rewards)
                lines << giftCardRewardLine(reward);
            text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
        }
        co_return ApiResult<GiftCardResult>::ok({true, text});
    } catch (const std::exception& error) {
        co_return networkError<GiftCardResult>(QStringLiteral("礼品卡兑换异常: "), error);
    }
}

// Sends the request at once and asks nothing, so the user's confirmation has to be obtained before
// the call.
QCoro::Task<ApiResult<bool>> UserApi::deleteAccount()
{
    try {
        const HttpResponse response = co_await post(QStringLiteral("api/v1/user/deleteAccount"), Json::object());
        co_return handleBoolResponse(response);
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("删除账户异常: "), error);
    }
}

// The token is returned in the result, and this method does not store it itself. The three
// passport requests, login, registerAccount and forgetPassword, pass false as the third argument
// of post, while the other posts keep its default.
QCoro::Task<ApiResult<AuthToken>> UserApi::login(QString email, QString password)
{
    try {
        Json body = Json::object();
        body["email"] = toStd(email);
        body["password"] = toStd(password);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/passport/auth/login"), body, false);
        co_return handleResponse<AuthToken>(response, &AuthToken::fromJson, QStringLiteral("登录"));
    } catch (const std::exception& error) {
        co_return networkError<AuthToken>(QStringLiteral("登录异常: "), error);
    }
}

QCoro::Task<ApiResult<AuthToken>> UserApi::registerAccount(QString email, QString password,
                                                           std::optional<QString> inviteCode,
                                                           std::optional<QString> emailCode,
                                                           std::optional<QString> recaptchaData)
{
    try {
        Json body = Json::object();
        body["email"] = toStd(email);
        body["password"] = toStd(password);
        // Absent and empty optional values are left out of the body, so the panel sees them as not
        // given instead of as empty text.
        if (inviteCode && !inviteCode->isEmpty())
            body["invite_code"] = toStd(*inviteCode);
        if (emailCode && !emailCode->isEmpty())
            body["email_code"] = toStd(*emailCode);
        if (recaptchaData && !recaptchaData->isEmpty())
            body["recaptcha_data"] = toStd(*recaptchaData);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/passport/auth/register"), body, false);
        co_return handleResponse<AuthToken>(response, &AuthToken::fromJson, QStringLiteral("注册"));
    } catch (const std::exception& error) {
        co_return networkError<AuthToken>(QStringLiteral("注册异常: "), error);
    }
}

QCoro::Task<ApiResult<bool>> UserApi::forgetPassword(QString email, QString emailCode, QString password)
{
    try {
        Json body = Json::object();
        body["email"] = toStd(email);
        body["password"] = toStd(password);
        // The code is sent even when it is empty, unlike in registerAccount, so the panel is the
        // one to judge it.
        body["email_code"] = toStd(emailCode);
        const HttpResponse response = co_await post(QStringLiteral("api/v1/passport/auth/forget"), body, false);
        co_return handleBoolResponse(response, QStringLiteral("重置密码"));
    } catch (const std::exception& error) {
        co_return networkError<bool>(QStringLiteral("重置密码异常: "), error);
    }
}

}  // namespace app
