/*
 * Runs the registration form: it gathers the typed fields, works out which of them are required,
 * requests e-mail codes and submits the account. start() loads the panel settings once, and the
 * rule getters combine them with the configuration on every read, so rulesChanged has to be
 * emitted whenever either source may have changed. The network work runs in coroutines that hold a
 * QPointer to the page and test it after waiting, because the page can be destroyed meanwhile.
 * Separate flags for sending a code and for registering keep each action from overlapping itself.
 */
#include "register_screen.h"

#include "config/app_config_service.h"
#include "email_code_countdown.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/comm_api.h"
#include "panel/sspanel_metron_auth_api.h"
#include "platform/clock.h"
#include "recaptcha_dialog.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>
#include <typeinfo>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"RegisterScreen", message);
}

void toast(const QString& text)
{
    ToastService::instance().show(text);
}

// A missing message and an empty one both give the fallback, so the dereference is reached only
// when there is text.
QString orDefault(const std::optional<QString>& message, const QString& fallback)
{
    return message.value_or(QString()).isEmpty() ? fallback : *message;
}

// The settings of a panel that sent none: nothing extra is asked for.
PanelConfig defaultPanelConfig()
{
    return PanelConfig{};
}

}  // namespace

RegisterScreen::RegisterScreen(QObject* parent)
    : QObject(parent)
    , _countdown(new EmailCodeCountdown(this))
{
    // The countdown property is announced through stateChanged, so each change of the counter has
    // to be passed on for the view to read it again.
    connect(_countdown, &EmailCodeCountdown::changed, this, &RegisterScreen::stateChanged);
}

// Defined here because the header only forward-declares ClockTimer, and the unique_ptr member
// needs the complete type to delete it.
RegisterScreen::~RegisterScreen() = default;

// Each generated setter emits only on a real change, so a text field bound in both directions
// settles instead of signalling back and forth.
#define PENDRIX_TEXT_SETTER(setter, member)  \
    void RegisterScreen::setter(const QString& text) \
    {                                         \
        if (member != text) {                 \
            member = text;                    \
            emit fieldsChanged();             \
        }                                     \
    }
PENDRIX_TEXT_SETTER(setNickname, _nickname)
PENDRIX_TEXT_SETTER(setEmail, _email)
PENDRIX_TEXT_SETTER(setPassword, _password)
PENDRIX_TEXT_SETTER(setConfirmPassword, _confirmPassword)
PENDRIX_TEXT_SETTER(setInviteCode, _inviteCode)
PENDRIX_TEXT_SETTER(setEmailCode, _emailCode)
#undef PENDRIX_TEXT_SETTER

void RegisterScreen::setObscurePassword(bool obscure)
{
    if (_obscurePassword != obscure) {
        _obscurePassword = obscure;
        emit stateChanged();
    }
}

void RegisterScreen::setObscureConfirm(bool obscure)
{
    if (_obscureConfirm != obscure) {
        _obscureConfirm = obscure;
        emit stateChanged();
    }
}

int RegisterScreen::countdown() const
{
    return _countdown->seconds();
}

void RegisterScreen::chooseSuffix(const QString& suffix)
{
    if (_chosenSuffix == suffix)
        return;
    _chosenSuffix = suffix;
    emit rulesChanged();
}

bool RegisterScreen::showNickname() const
{
    return AppConfigService::instance().isSSPanelMetron();
}

// The panel's own list wins. The configuration's list is consulted only for SSPanel Metron, and an
// empty result means that the user types the whole address.
QStringList RegisterScreen::_emailSuffixes() const
{
    if (_panelConfig && _panelConfig->hasEmailWhitelist())
        return _panelConfig->emailWhitelist;
    const AppConfigService& config = AppConfigService::instance();
    if (config.isSSPanelMetron() && config.hasRegisterEmailSuffixes())
        return config.registerEmailSuffixes();
    return {};
}

// Either source can demand the code. A false in the panel settings does not cancel a demand made
// by the configuration.
bool RegisterScreen::_isInviteRequired() const
{
    if (_panelConfig && _panelConfig->isInviteForce)
        return true;
    const AppConfigService& config = AppConfigService::instance();
    return config.isSSPanelMetron() && config.registerInviteForce();
}

bool RegisterScreen::_isEmailVerifyRequired() const
{
    if (_panelConfig && _panelConfig->isEmailVerify)
        return true;
    const AppConfigService& config = AppConfigService::instance();
    return config.isSSPanelMetron() && config.registerEmailVerify();
}

QString RegisterScreen::_fullEmail() const
{
    const QString text = _email.trimmed();
    if (!_emailSuffixes().isEmpty() && _chosenSuffix && !text.contains(QLatin1Char('@')))
        return text + QLatin1Char('@') + *_chosenSuffix;
    return text;
}

// Fills in a choice only when there is none, so a domain the user has picked survives a later
// arrival of rules. It emits nothing; the callers emit rulesChanged afterwards.
void RegisterScreen::chooseFirstSuffix()
{
    const QStringList suffixes = _emailSuffixes();
    if (!suffixes.isEmpty() && !_chosenSuffix)
        _chosenSuffix = suffixes.first();
}

void RegisterScreen::setPanelConfig(PanelConfig config)
{
    // The settings must be stored before the suffix is chosen, because _emailSuffixes() reads them
    // from the member.
    _panelConfig = std::move(config);
    chooseFirstSuffix();
    _isLoadingConfig = false;
    emit rulesChanged();
    emit stateChanged();
}

void RegisterScreen::start()
{
    if (_started)
        return;
    // Set before the load begins, so a second call cannot start another request or replace the
    // delayed timer.
    _started = true;
    _loadPanelConfig();  // runs on its own; it checks that the page still exists after the request
}

QCoro::Task<> RegisterScreen::_loadPanelConfig()
{
    QPointer<RegisterScreen> self(this);
    if (AppConfigService::instance().isSSPanelMetron()) {
        log(QStringLiteral("SSPanel-Metron 面板，使用 OSS 配置"));
        // No panel request is made in this branch, yet the defaults still have to be stored: this
        // ends the loading state and lets the rule getters fall through to the configuration.
        setPanelConfig(defaultPanelConfig());
        // The configuration may still be loading its register rule in the background.
        _delayedCheckTimer = Clock::instance().createTimer(this);
        connect(_delayedCheckTimer.get(), &ClockTimer::timeout, this, &RegisterScreen::delayedCheck);
        _delayedCheckTimer->start(kDelayedCheck, true);
        co_return;
    }

    PanelConfig settings = defaultPanelConfig();
    try {
        const ApiResult<PanelConfig> result = co_await ApiRegistry::instance().commApi().getGuestConfig();
        // An unsuccessful or empty answer keeps the defaults, so the form leaves its loading state
        // in every case.
        if (result.success && result.data)
            settings = *result.data;
    } catch (const std::exception&) {
        // Not shown: the panel's answer to the registration decides.
    }
    if (self)
        setPanelConfig(std::move(settings));
}

void RegisterScreen::delayedCheck()
{
    const AppConfigService& config = AppConfigService::instance();
    const bool has = config.hasRegisterEmailSuffixes();
    const QStringList suffixes = config.registerEmailSuffixes();
    log(QStringLiteral("延迟刷新检查: hasEmailSuffix=") + (has ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(", emailSuffix=[") + suffixes.join(QStringLiteral(", ")) + QLatin1Char(']'));
    if (suffixes.isEmpty())
        return;
    log(QStringLiteral("✓ 检测到 OSS 远程配置已加载，刷新 UI"));
    // The first attempt in setPanelConfig() may have found no domains yet, so the choice is made
    // up for here.
    chooseFirstSuffix();
    emit rulesChanged();
}

void RegisterScreen::sendEmailCode()
{
    // _sendEmailCode() raises its flag before it first waits, so a second tap during the request
    // already stops here; after a success the countdown takes over.
    if (_isSendingCode || _countdown->running())
        return;
    _sendEmailCode();
}

void RegisterScreen::submit()
{
    if (_isLoading)
        return;
    _register();
}

void RegisterScreen::goToLogin()
{
    NavigationService::instance().replaceTop(QStringLiteral("/login"));
}

QCoro::Task<> RegisterScreen::_sendEmailCode()
{
    QPointer<RegisterScreen> self(this);
    // The typed text is tested before the suffix is added: a blank field would otherwise become
    // "@example.com" and pass the "@" test below.
    if (_email.trimmed().isEmpty()) {
        toast(QStringLiteral("请先输入邮箱"));
        co_return;
    }
    // A local copy keeps the request on one address even if the user edits the field while it
    // runs.
    const QString email = _fullEmail();
    if (!email.contains(QLatin1Char('@'))) {
        toast(QStringLiteral("请输入有效的邮箱地址"));
        co_return;
    }
    _isSendingCode = true;
    emit stateChanged();
    try {
        bool success = false;
        std::optional<QString> message;
        if (AppConfigService::instance().isSSPanelMetron()) {
            const SSPanelResult<bool> result = co_await SSPanelMetronAuthApi().sendEmailCode(email);
            success = result.success;
            message = result.message;
        } else {
            const ApiResult<bool> result = co_await ApiRegistry::instance().commApi().sendEmailVerify(email);
            success = result.success;
            message = result.message;
        }
        if (self) {
            // The countdown starts only on success, so after a failure the user can try again at
            // once.
            if (success) {
                toast(QStringLiteral("验证码已发送"));
                _countdown->start();
            } else {
                toast(orDefault(message, QStringLiteral("发送验证码失败")));
            }
        }
    } catch (const std::exception&) {
        if (self)
            toast(QStringLiteral("发送验证码失败"));
    }
    // Reached after success, refusal and exception alike, so the button cannot stay blocked while
    // the page exists.
    if (self) {
        _isSendingCode = false;
        emit stateChanged();
    }
}

QCoro::Task<> RegisterScreen::_register()
{
    QPointer<RegisterScreen> self(this);
    // The fields are copied up front so that edits made during the waits below do not mix into
    // this registration. The passwords are not trimmed, since blanks may belong to them.
    const QString nickname = _nickname.trimmed();
    const QString emailText = _email.trimmed();
    const QString inviteCode = _inviteCode.trimmed();
    const QString emailCode = _emailCode.trimmed();
    const QString password = _password;
    const QString confirmation = _confirmPassword;

    if (emailText.isEmpty() || password.isEmpty() || confirmation.isEmpty()) {
        toast(QStringLiteral("请填写邮箱和密码"));
        co_return;
    }
    // The checks run in order and the first failure ends the attempt with its own message, so the
    // user sees one problem at a time.
    const QString email = _fullEmail();
    if (!email.contains(QLatin1Char('@'))) {
        toast(QStringLiteral("请输入有效的邮箱地址"));
        co_return;
    }
    if (password != confirmation) {
        toast(QStringLiteral("两次输入的密码不一致"));
        co_return;
    }
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts
    // as two.
    if (password.size() < 6) {
        toast(QStringLiteral("密码长度不能少于6位"));
        co_return;
    }
    if (_isInviteRequired() && inviteCode.isEmpty()) {
        toast(QStringLiteral("请填写邀请码"));
        co_return;
    }
    if (_isEmailVerifyRequired() && emailCode.isEmpty()) {
        toast(QStringLiteral("请填写邮箱验证码"));
        co_return;
    }

    QString recaptchaToken;
    if (isRecaptchaRequired()) {
        log(QStringLiteral("reCAPTCHA 已启用"));
        // The dereference relies on isRecaptchaRequired(), which is true only when _panelConfig
        // holds a value.
        const std::optional<QString> siteKey = _panelConfig->recaptchaSiteKey;
        log(QStringLiteral("siteKey: ") + siteKey.value_or(QStringLiteral("null")));
        if (siteKey.value_or(QString()).isEmpty()) {
            toast(QStringLiteral("配置错误，缺少 reCAPTCHA 密钥"));
            co_return;
        }
        try {
            log(QStringLiteral("正在调用 RecaptchaDialog.show()..."));
            const std::optional<QString> token = co_await RecaptchaDialog::show(*siteKey);
            // The token itself stays out of the log.
            log(QStringLiteral("RecaptchaDialog 返回: ") + (token ? QStringLiteral("(已隐藏)") : QStringLiteral("null")));
            // The page may have gone during the wait, so this test comes before the messages to
            // the user and before any member is touched again.
            if (!self)
                co_return;
            // RecaptchaDialog::show() yields no token here, so a panel that demands the human
            // check ends the registration at this point.
            if (token.value_or(QString()).isEmpty()) {
                log(QStringLiteral("用户取消了验证或验证失败"));
                toast(QStringLiteral("请完成人机验证"));
                co_return;
            }
            log(QStringLiteral("验证成功，token 长度: %1").arg(token->size()));
            recaptchaToken = *token;
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            log(QStringLiteral("RecaptchaDialog 异常: ") + text);
            log(QStringLiteral("堆栈: ") + QString::fromUtf8(typeid(error).name()));
            if (self)
                toast(QStringLiteral("人机验证出错: ") + text);
            co_return;
        }
    }

    // Raised only after the checks, so none of the early returns above has to reset it.
    _isLoading = true;
    emit stateChanged();
    try {
        // A blank nickname is passed as absent and not as an empty string.
        const std::optional<QString> name = nickname.isEmpty() ? std::nullopt : std::optional<QString>(nickname);
        QCoro::Task<AuthResult> registration =
            AuthService::instance().registerAccount(email, emailCode, inviteCode, name, password, recaptchaToken);
        const AuthResult result = co_await std::move(registration);
        if (self) {
            if (result.isSuccess)
                NavigationService::instance().replaceTop(QStringLiteral("/main"));
            else
                toast(orDefault(result.message, QStringLiteral("注册失败")));
        }
    } catch (const std::exception&) {
        if (self)
            toast(QStringLiteral("注册失败，请稍后重试"));
    }
    // Tested again instead of reusing the result from above, because moving to "/main" can remove
    // this page.
    if (self) {
        _isLoading = false;
        emit stateChanged();
    }
}

}  // namespace app
