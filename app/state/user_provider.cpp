/*
 * Wires the parts that load and change the signed-in user around one shared UserState, and gives
 * QML and C++ the same process-wide object. init() loads the check-in flag and, when a sign-in is
 * stored, runs fetchUserInfo(), which picks the fetch for the panel family and turns a
 * std::exception into the state's error text. The parts call back through hooks from the
 * constructor to reload the user, expire the session, or start and end the support chat. That chat
 * is a static hook, so setSupportChat() has to run before a user loads for the chat to start.
 */
#include "state/user_provider.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/network_exceptions.h"
#include "panel/token_service.h"

#include <QQmlEngine>

namespace app {

namespace {

void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

}  // namespace

// The callbacks are only stored here and run later, so the one given to _v2boardFetch may reach
// _actions although that member is constructed last.
UserProvider::UserProvider(QObject* parent)
    : QObject(parent)
    , _state([this] { emit changed(); })
    , _checkins(_state, [this] { return fetchUserInfo(); })
    , _v2boardFetch(_state, {[this] { return expireSession(); }, &UserProvider::startCustomerService})
    , _sspanelFetch(_state)
    , _actions(_state, {[this] { return fetchUserInfo(); }, &UserProvider::endCustomerService})
{
    connect(&_actions, &UserAccountActions::signedOut, this, &UserProvider::signedOut);
}

UserProvider::SupportChat& UserProvider::supportChat()
{
    static SupportChat chat;
    return chat;
}

void UserProvider::setSupportChat(SupportChat chat)
{
    supportChat() = std::move(chat);
}

void UserProvider::reset()
{
    _state.reset();
    _actions.reset();
}

UserProvider& UserProvider::instance()
{
    static auto* provider = new UserProvider();  // never freed
    return *provider;
}

UserProvider* UserProvider::create(QQmlEngine*, QJSEngine*)
{
    // Without C++ ownership the QML engine would delete the singleton with itself, while
    // instance() still hands it out.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

QCoro::Task<> UserProvider::init()
{
    co_await _loadCheckinState();
    bool signedIn = false;
    try {
        // A failed read leaves signedIn false, so start-up goes on as signed out.
        signedIn = co_await isLoggedIn();
    } catch (const std::exception& error) {
        ulog(QStringLiteral("读取登录状态失败: ") + exceptionText(error));
    }
    if (signedIn)
        co_await fetchUserInfo();
}

QCoro::Task<> UserProvider::fetchUserInfo()
{
    ulog(QStringLiteral("fetchUserInfo 开始..."));
    _state.isLoading = true;
    _state.error.reset();
    _state.notify();

    try {
        if (AppConfigService::instance().isSSPanelMetron())
            co_await _sspanelFetch.run();
        else
            co_await _v2boardFetch.run();
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        _state.error = QStringLiteral("获取用户信息失败: ") + text;
        ulog(QStringLiteral("fetchUserInfo error: ") + text);
    }

    // Reached after success and failure alike, so the loading flag does not stay set and listeners
    // see flag and result change together.
    _state.isLoading = false;
    ulog(QStringLiteral("fetchUserInfo 完成"));
    _state.notify();
}

void UserProvider::startCustomerService(const User& user)
{
    ulog(QStringLiteral("开始初始化 CustomerService..."));
    // Not awaited: the unread counter starts on its own and only its outcome is logged.
    SupportChat::Start start = supportChat().start;
    if (!start)
        return;
    // The lambda captures nothing: its closure dies at the end of this statement, while parameters
    // live in the coroutine frame until the start has finished.
    [](SupportChat::Start start, User forUser) -> QCoro::Task<> {
        try {
            co_await start(std::move(forUser));
            ulog(QStringLiteral("CustomerService 初始化完成"));
        } catch (const std::exception& error) {
            ulog(QStringLiteral("CustomerService 初始化失败: ") + exceptionText(error));
        }
    }(std::move(start), user);
}

void UserProvider::endCustomerService()
{
    if (const SupportChat& chat = supportChat(); chat.end)
        chat.end();
}

// Keeps what follows the first dot: "SubscriptionStatus.expired" becomes "expired".
QString UserProvider::subscriptionStatusName() const
{
    return enumText(subscriptionStatus()).section(QLatin1Char('.'), 1);
}

}  // namespace app
