#pragma once

#include "panel/api_result.h"
#include "panel/auth_token.h"
#include "panel/base_api.h"
#include "panel/gift_card_result.h"
#include "panel/user.h"
#include "panel/user_comm_config.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The reply of a check-in call.
struct CheckinReply {
    bool success = false;  // "data" is the boolean true
    qint64 traffic = 0;    // bytes gained (negative when lost)
    QString message;
};

// What the user state holder makes of a check-in for the screens.
struct CheckinResult {
    bool success = false;
    std::optional<qint64> traffic;  // only after a successful check-in
    QString message;

    // A signed traffic amount: "" for 0, else formatBytes of the amount with "-" before a loss.
    static QString trafficText(qint64 traffic);
};

// The account calls of a V2Board-style panel and the three passport calls. Every operation returns
// an ApiResult and never throws; a failure on the way becomes "网络错误，请稍后重试".
class UserApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    // Over the process-wide transport and token store.
    UserApi();

    QCoro::Task<ApiResult<User>> getUserInfo();
    QCoro::Task<ApiResult<UserSubscribe>> getSubscribe();
    QCoro::Task<ApiResult<SubscribeInfo>> getSubscribeInfo();
    // A failure on the way gives the default settings as a success.
    QCoro::Task<ApiResult<UserCommConfig>> getCommConfig();
    QCoro::Task<ApiResult<CheckinReply>> checkin();
    // "input" is the amount (no decimals when whole, else two) followed by the unit ("GB" or "MB").
    QCoro::Task<ApiResult<CheckinReply>> luckyCheckin(double amount, QString unit);
    QCoro::Task<ApiResult<bool>> changePassword(QString newPassword, QString oldPassword);
    QCoro::Task<ApiResult<bool>> update(Json settings);
    QCoro::Task<ApiResult<bool>> unbindTelegram();
    QCoro::Task<ApiResult<Json>> getTelegramBotInfo();
    QCoro::Task<ApiResult<bool>> newPeriod();
    // Gift cards of every V2Board-style type but xboard.
    QCoro::Task<ApiResult<GiftCardResult>> redeemGiftcard(QString code);
    // Gift cards of an xboard panel.
    QCoro::Task<ApiResult<GiftCardResult>> redeemGiftCardCode(QString code);
    QCoro::Task<ApiResult<bool>> deleteAccount();

    QCoro::Task<ApiResult<AuthToken>> login(QString email, QString password);
    // The invitation code, e-mail code and reCAPTCHA answer are sent only when given and not empty.
    QCoro::Task<ApiResult<AuthToken>> registerAccount(QString email, QString password,
                                                      std::optional<QString> inviteCode = std::nullopt,
                                                      std::optional<QString> emailCode = std::nullopt,
                                                      std::optional<QString> recaptchaData = std::nullopt);
    QCoro::Task<ApiResult<bool>> forgetPassword(QString email, QString emailCode, QString password);

    // The "input" text of a lucky check-in.
    static QString luckyInput(double amount, const QString& unit);

    // The password change of an SSPanel Metron panel (its user API): given the new and the old
    // password. Installed by the SSPanel Metron side; without it the change fails there.
    using SspanelPasswordChanger = std::function<QCoro::Task<ApiResult<bool>>(QString, QString)>;
    static void setSspanelPasswordChanger(SspanelPasswordChanger changer);

private:
    QCoro::Task<ApiResult<CheckinReply>> postCheckin(Json body, QString failureText);
    static ApiResult<CheckinReply> readCheckin(const HttpResponse& response, const QString& failureText);
};

}  // namespace app
