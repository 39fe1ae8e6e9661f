#pragma once

#include "panel/sspanel_metron_base_api.h"

namespace app {

// Sign-in and registration on an SSPanel Metron panel, each tried over every configured API URL
// (an HTML error page or a connection failure moves on to the next one), and the e-mail code.
class SSPanelMetronAuthApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelAuthResult> login(QString email, QString password);
    QCoro::Task<SSPanelAuthResult> registerAccount(QString email, QString password, QString name,
                                                   std::optional<QString> inviteCode = std::nullopt,
                                                   std::optional<QString> emailCode = std::nullopt);
    QCoro::Task<SSPanelResult<bool>> sendEmailCode(QString email);

private:
    enum class Kind { login, registration };
    QCoro::Task<SSPanelAuthResult> signIn(Kind kind, FormData form);
};

}  // namespace app
