/*
 * Signs in to or registers with the panel by form posts and asks it to mail a verification code.
 * login and registerAccount only build the form; signIn sends it, checks the status, rules out an
 * HTML page, decodes the reply and finally takes the session cookies. When several API addresses
 * are configured, signIn can move to the next one through the shared AppConfigService and try
 * again, whereas sendEmailCode makes a single attempt. A std::exception from a request is logged
 * and returned as a failure with a general network text.
 */
#include "panel/sspanel_metron_auth_api.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/base_api.h"
#include "panel/network_exceptions.h"

namespace app {

namespace {

const QString networkErrorText = QStringLiteral("网络错误，请稍后重试");
const QString htmlPageText = QStringLiteral("服务器返回了 HTML 页面");

void alog(const QString& line)
{
    logLine(u"SSPanelMetronAuthApi", line);
}

// Accept asks for JSON, but a server may ignore it, so replies are still tested for HTML.
HttpHeaders signInHeaders()
{
    return {{QStringLiteral("Accept"), QStringLiteral("application/json")},
            {QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}};
}

QString headersForLog(const QMap<QString, QString>& headers)
{
    QList<QPair<QString, QString>> pairs;
    // The set-cookie value holds the session, so the log gets a placeholder instead. The
    // comparison is case-sensitive and expects the key in lower case.
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        pairs.append({it.key(), it.key() == QLatin1String("set-cookie") ? QString::fromLatin1(redaction::kRedacted)
                                                                          : it.value()});
    return redaction::pairsForLog(pairs);
}

// The log prefix of an exception by its kind ("connection error", "socket error", ...).
QString errorKind(const std::exception& error)
{
    // The first matching kind wins, and the name is used for the log only. A ClientError of a type
    // other than connectionError goes on to the later tests.
    if (dynamic_cast<const NetworkException*>(&error))
        return QStringLiteral("connection error");
    if (const auto* client = dynamic_cast<const ClientError*>(&error);
        client && client->type() == ClientErrorType::connectionError)
        return QStringLiteral("socket error");
    if (dynamic_cast<const ConnectionFailedException*>(&error))
        return QStringLiteral("network unavailable");
    return QStringLiteral("error");
}

// Whether the failed request may have reached a server: only the transport can say it certainly did
// not; any other failure (a reply that could not be read among them) came after it was sent.
bool mayHaveBeenSent(const std::exception& error)
{
    if (const auto* transport = dynamic_cast<const TransportException*>(&error))
        return transport->requestMayHaveBeenSent();
    return true;
}

}  // namespace

QCoro::Task<SSPanelAuthResult> SSPanelMetronAuthApi::login(QString email, QString password)
{
    // "on" is what a ticked HTML checkbox submits by default.
    FormData form{{QStringLiteral("email"), email},
                  {QStringLiteral("passwd"), password},
                  {QStringLiteral("remember_me"), QStringLiteral("on")}};
    co_return co_await signIn(Kind::login, std::move(form));
}

QCoro::Task<SSPanelAuthResult> SSPanelMetronAuthApi::registerAccount(QString email, QString password, QString name,
                                                                     std::optional<QString> inviteCode,
                                                                     std::optional<QString> emailCode)
{
    // Both password fields get the same value, so the panel cannot notice a typing error;
    // comparing two inputs is up to the caller.
    FormData form{{QStringLiteral("name"), name},
                  {QStringLiteral("email"), email},
                  {QStringLiteral("passwd"), password},
                  {QStringLiteral("repasswd"), password}};
    // "code" carries the invitation and "emailcode" the mailed code. An empty one is left out of
    // the form altogether.
    if (inviteCode && !inviteCode->isEmpty())
        form.append({QStringLiteral("code"), *inviteCode});
    if (emailCode && !emailCode->isEmpty())
        form.append({QStringLiteral("emailcode"), *emailCode});
    co_return co_await signIn(Kind::registration, form);
}

QCoro::Task<SSPanelAuthResult> SSPanelMetronAuthApi::signIn(Kind kind, FormData form)
{
    const bool isLogin = kind == Kind::login;
    const QString label = isLogin ? QStringLiteral("Login") : QStringLiteral("Register");
    auto& config = AppConfigService::instance();
    const bool multiple = config.hasMultipleApiUrls();
    // Fixed before the loop: three addresses allow at most three posts, a single address allows
    // one.
    const int attempts = multiple ? static_cast<int>(config.apiUrls().size()) : 1;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const bool isLast = attempt == attempts;
        // Read anew in each round, because a switch in the round before changes the current
        // address. It also tells switchToNextApiEndpoint which address failed.
        const QString base = config.currentApiUrl();
        const QString url = base + (isLogin ? QStringLiteral("/auth/login") : QStringLiteral("/auth/register"));
        alog(QStringLiteral("%1: %2 (attempt %3)").arg(label, url).arg(attempt));
        try {
            // The form is not moved, since a later round may have to send it again.
            const HttpResponse response = co_await networkService().postFormData(url, form, signInHeaders());
            const QString body = response.text();
            alog(QStringLiteral("Response: ") + replyForLog(response));
            alog(QStringLiteral("Headers: ") + headersForLog(response.headers));
            // Any other status is final: a 502 from the first address ends the call without trying
            // the next.
            if (response.statusCode != 200)
                co_return SSPanelAuthResult::failure(BaseApi::httpStatusText(response.statusCode));
            // A page with status 200 did not come from the API, so another address is tried, for
            // logins and registrations alike. In the last round, or when there is no next address,
            // the failure below is returned.
            if (isHtmlPage(body)) {
                if (!isLast) {
                    if (const auto next = config.switchToNextApiEndpoint(base)) {
                        alog((isLogin ? QStringLiteral("⚠️ 收到 HTML 错误页，切换到: ")
                                      : QStringLiteral("⚠️ 注册收到 HTML 错误页，切换到: ")) +
                             *next);
                        continue;
                    }
                }
                co_return SSPanelAuthResult::failure(htmlPageText);
            }
            // If decoding throws, the handler below takes over: a login may go on to the next
            // address, but a registration stops because it was already sent.
            const Json reply = decodeReply(body);
            if (isOk(reply)) {
                // Success needs cookies as well as a positive reply. A registration without them
                // did create the account, but there is no session, so it returns a failure whose
                // text asks the user to sign in.
                if (const auto cookies = extractCookies(response))
                    co_return SSPanelAuthResult::ok(messageOf(reply), *cookies);
                co_return SSPanelAuthResult::failure(isLogin ? QStringLiteral("未获取到 Session Cookie")
                                                             : QStringLiteral("注册成功，请登录"));
            }
            // The panel's own reason is preferred; the fixed text serves only when the reply has
            // no message.
            co_return SSPanelAuthResult::failure(
                messageOf(reply).value_or(isLogin ? QStringLiteral("登录失败") : QStringLiteral("注册失败")));
        } catch (const std::exception& error) {
            const QString text = exceptionText(error);
            alog(QStringLiteral("%1 %2: %3").arg(label, errorKind(error), text));
            if (isLast || !multiple)
                co_return SSPanelAuthResult::failure(networkErrorText);
            // A registration that may have reached the panel may have made the account: it is not sent
            // again elsewhere (a second one would only fail as a duplicate).
            if (!isLogin && mayHaveBeenSent(error))
                co_return SSPanelAuthResult::failure(networkErrorText);
            // A login gets here after any handled exception, a registration only when the
            // transport reports that the request was not sent.
            const auto next = config.switchToNextApiEndpoint(base);
            if (!next)
                co_return SSPanelAuthResult::failure(networkErrorText);
            // Leaving the handler starts the next round. The retry cannot be awaited here, because
            // co_await is not allowed inside a catch block.
            alog(QStringLiteral("⚠️ 连接失败 (%1)，自动切换到: %2").arg(text, *next));
        }
    }
    // Every path of the last round returns, so this serves only a loop without any round.
    co_return SSPanelAuthResult::failure(networkErrorText);
}

// Posts once, to the current address, and does not switch, so one call sends at most one request
// for a mail.
QCoro::Task<SSPanelResult<bool>> SSPanelMetronAuthApi::sendEmailCode(QString email)
{
    const QString url = AppConfigService::instance().currentApiUrl() + QStringLiteral("/auth/send");
    alog(QStringLiteral("Send email verify code: ") + url);
    try {
        FormData form{{QStringLiteral("email"), email}};
        const HttpResponse response = co_await networkService().postFormData(url, std::move(form), signInHeaders());
        const QString body = response.text();
        alog(QStringLiteral("Response: ") + replyForLog(response));
        if (response.statusCode != 200)
            co_return SSPanelResult<bool>::failure(BaseApi::httpStatusText(response.statusCode));
        // Tested before decoding, so that a page gets its own text instead of ending as a network
        // error.
        if (isHtmlPage(body))
            co_return SSPanelResult<bool>::failure(htmlPageText);
        const Json reply = decodeReply(body);
        // The panel's message goes along with the success, so the caller can show it.
        if (isOk(reply))
            co_return SSPanelResult<bool>::ok(true, messageOf(reply));
        co_return SSPanelResult<bool>::failure(messageOf(reply).value_or(QStringLiteral("发送验证码失败")));
    } catch (const std::exception& error) {
        alog(QStringLiteral("Send email verify code error: ") + exceptionText(error));
        co_return SSPanelResult<bool>::failure(networkErrorText);
    }
}

}  // namespace app
