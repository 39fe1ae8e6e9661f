/*
 * Logs the request and returns no token, which RegisterScreen::_register() treats as a check that
 * was not completed.
 */
#include "recaptcha_dialog.h"

#include "log/log.h"

namespace app {

QCoro::Task<std::optional<QString>> RecaptchaDialog::show(QString siteKey)
{
    logLine(u"RecaptchaDialog.show", QStringLiteral("开始，siteKey: ") + siteKey + QStringLiteral(", type: null"));
    logLine(u"RecaptchaDialog.show", QStringLiteral("平台: windows"));
    logLine(u"RecaptchaDialog.show", QStringLiteral("当前平台不支持 WebView"));
    co_return std::nullopt;
}

}  // namespace app
