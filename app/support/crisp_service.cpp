/*
 * Opens the Crisp chat in a web view, with the user's details passed as query parameters of the
 * embed address. open() goes on to openChat() only when Crisp is the current customer service and
 * a non-empty website id is configured. One builder makes both the address that is loaded and the
 * one that is logged, so the two differ only in the hidden values.
 */
#include "support/crisp_service.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "support/customer_service.h"
#include "support/customer_service_pages.h"
#include "support/customer_service_user.h"

#include <QUrl>

namespace app {

namespace {

void crispLog(const QString& message)
{
    logLine(u"CrispService", message);
}

// Without a user the address ends after the website id. An empty email or nickname drops its
// parameter entirely, so a redacted address still shows which details were sent.
QString buildUrl(const QString& websiteId, const std::optional<User>& user, bool redacted)
{
    QString url = QString::fromLatin1(CrispService::kEmbedOrigin) + QStringLiteral("/chat/embed/?website_id=") + websiteId;
    if (!user)
        return url;
    const QString hidden = QStringLiteral("[REDACTED]");
    if (!user->email.isEmpty())
        url += QStringLiteral("&user_email=") + (redacted ? hidden : uriComponent(user->email));
    const QString nickname = customerServiceUserName(*user);
    if (!nickname.isEmpty())
        url += QStringLiteral("&user_nickname=") + (redacted ? hidden : uriComponent(nickname));
    return url;
}

}  // namespace

QString uriComponent(const QString& text)
{
    // The listed characters stay as they are, besides letters, digits and "-._~". The rest is
    // encoded, so "a&b@c" becomes "a%26b%40c" and cannot start a new parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

bool CrispService::isConfigured()
{
    return CustomerService::currentType() == CustomerServiceType::crisp;
}

QString CrispService::chatUrl(const QString& websiteId, const std::optional<User>& user)
{
    return buildUrl(websiteId, user, false);
}

QString CrispService::loggedChatUrl(const QString& websiteId, const std::optional<User>& user)
{
    return buildUrl(websiteId, user, true);
}

QCoro::Task<> CrispService::open()
{
    if (!isConfigured()) {
        crispLog(QStringLiteral("Crisp 未配置"));
        co_return;
    }
    const std::optional<QString> websiteId = AppConfigService::instance().config().customerService.crisp.websiteId;
    if (websiteId && !websiteId->isEmpty())
        co_await openChat(*websiteId);
}

// The id is taken by value, so the coroutine owns it across the wait; the user reference is read
// only before it.
QCoro::Task<> CrispService::openChat(QString websiteId)
{
    const std::optional<User>& user = CustomerService::instance().handedOverUser();
    const QString url = chatUrl(websiteId, user);
    crispLog(QStringLiteral("Windows 打开 Crisp 聊天: ") + loggedChatUrl(websiteId, user));
    co_await CustomerServicePages::openWebView(QStringLiteral("在线客服"), url);
}

}  // namespace app
