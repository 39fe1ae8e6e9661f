/*
 * Drives a sign-in form: it holds the typed e-mail, password and options, prefills them from
 * storage, sends them to AuthService and stores or clears them after a success. start() runs the
 * prefill once per object, and that first moves plain-text values from Preferences into secure
 * storage. Both submit methods lead to _login(), and _isLoading keeps a second login out while one
 * runs. The coroutines can outlive the object that started them, so they hold a QPointer and test
 * it before touching members after a wait. The storage helpers are static and take their input by
 * value, so they run without a page.
 */
#include "login_screen.h"

#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"
#include "platform/preferences.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

// The flag and the two legacy keys are read from Preferences, the two secure_ keys from secure
// storage. Changing one of these strings cuts existing installs off from what they have already
// stored.
const QString kRememberKey = QStringLiteral("remember_password");
const QString kSavedEmailKey = QStringLiteral("secure_saved_email");
const QString kSavedPasswordKey = QStringLiteral("secure_saved_password");
// Read only by the migration, which removes each entry once its value has been written to secure
// storage.
const QString kLegacyEmailKey = QStringLiteral("saved_email");
const QString kLegacyPasswordKey = QStringLiteral("saved_password");

void log(const QString& message)
{
    logLine(u"LoginScreen", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString maskedEmail(const QString& email)
{
    return redaction::maskEmail(email);
}

}  // namespace

LoginScreen::LoginScreen(QObject* parent)
    : QObject(parent)
{
}

// Emits only on a real change, so a two-way QML binding settles instead of signalling back and
// forth. The setters below follow the same pattern.
void LoginScreen::setEmail(const QString& email)
{
    if (_email == email)
        return;
    _email = email;
    emit emailChanged();
}

void LoginScreen::setPassword(const QString& password)
{
    if (_password == password)
        return;
    _password = password;
    emit passwordChanged();
}

void LoginScreen::setObscurePassword(bool obscure)
{
    if (_obscurePassword == obscure)
        return;
    _obscurePassword = obscure;
    emit obscurePasswordChanged();
}

void LoginScreen::setRememberPassword(bool remember)
{
    if (_rememberPassword == remember)
        return;
    _rememberPassword = remember;
    emit rememberPasswordChanged();
}

void LoginScreen::setLoading(bool loading)
{
    if (_isLoading == loading)
        return;
    _isLoading = loading;
    emit isLoadingChanged();
}

void LoginScreen::start()
{
    // _started is never set back, so showing the same page again does not load the stored values
    // over what the fields hold by then.
    if (_started)
        return;
    _started = true;
    _loadSavedCredentials();  // not awaited: the user can type while it runs
}

void LoginScreen::submit()
{
    // _login() sets _isLoading before its first wait, and a QCoro task starts running inside the
    // call, so a second tap already finds the flag set.
    if (_isLoading)
        return;
    _login();  // runs on its own; it checks that the page still exists after every wait
}

bool LoginScreen::submitFromPasswordField()
{
    // The e-mail is tested untrimmed here. An e-mail of two blanks passes and gives true; _login()
    // then trims it to nothing, shows the "请填写邮箱和密码" toast and sends no request.
    if (_email.isEmpty() || _password.isEmpty() || _isLoading)
        return false;
    _login();
    return true;
}

bool LoginScreen::canResetPassword() const
{
    // An SSPanel Metron panel cannot reset a password from the client.
    return !AppConfigService::instance().isSSPanelMetron();
}

void LoginScreen::openForgotPassword()
{
    // Tested again here, so a call made while the link is hidden opens nothing.
    if (!canResetPassword())
        return;
    NavigationService::instance().pushNamed(QStringLiteral("/forgot-password"));
}

void LoginScreen::openRegister()
{
    NavigationService::instance().pushNamed(QStringLiteral("/register"));
}

void LoginScreen::logoLoading()
{
    log(QStringLiteral("🖼️ 加载 Logo: ") + QLatin1String(kLogoAsset));
}

void LoginScreen::logoFailed(const QString& error)
{
    log(QStringLiteral("❌ Logo 加载失败: ") + error);
}

// Touches no member until both reads have ended, then fills the three properties together. Each
// read has its own catch: when one fails, its field stays empty and the other value is still used.
// For example, a failed password read still prefills the e-mail.
QCoro::Task<> LoginScreen::_loadSavedCredentials()
{
    QPointer<LoginScreen> self(this);
    try {
        log(QStringLiteral("🔍 开始加载已保存的凭据..."));
        Preferences& preferences = Preferences::instance();
        // Runs before the flag is looked at, so legacy plain-text values leave Preferences even
        // when remembering is off. If it throws, the outer catch ends the whole load.
        co_await _migrateLegacyCredentials();

        const bool remember = preferences.getBool(kRememberKey).value_or(false);
        log(QStringLiteral("📋 remember_password flag = ") + flag(remember));
        if (!remember) {
            log(QStringLiteral("ℹ️ 记住密码未启用，跳过加载"));
            co_return;
        }

        QString email;
        try {
            // A key that was never written and one that holds an empty text both end up as an
            // empty field.
            email = (co_await secureRead(kSavedEmailKey)).value_or(QString());
            log(QStringLiteral("📧 SecureStorage email: ")
                + (email.isEmpty() ? QStringLiteral("(空)") : maskedEmail(email)));
        } catch (const std::exception& error) {
            log(QStringLiteral("❌ SecureStorage 读取 email 失败: ") + errorText(error));
            email.clear();
        }
        QString password;
        try {
            password = (co_await secureRead(kSavedPasswordKey)).value_or(QString());
            log(QStringLiteral("🔑 SecureStorage password: ")
                + (password.isEmpty() ? QStringLiteral("(空)")
                                      : QStringLiteral("****(%1位)").arg(password.size())));
        } catch (const std::exception& error) {
            log(QStringLiteral("❌ SecureStorage 读取 password 失败: ") + errorText(error));
            password.clear();
        }
        if (email.isEmpty() && password.isEmpty())
            log(QStringLiteral("⚠️ remember=true 但 SecureStorage 中无凭据数据！可能存储已损坏"));

        // QPointer turns null when the QObject is destroyed, which can happen during any of the
        // waits above. The setters must not run after that.
        if (!self)
            co_return;
        setRememberPassword(true);
        setEmail(email);
        setPassword(password);
        log(QStringLiteral("✅ 凭据加载完成"));
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 加载凭据异常: ") + errorText(error));
    }
}

// Moves the two values independently, so a run that was cut short between them finishes the rest
// next time. With no legacy entries it does nothing.
QCoro::Task<> LoginScreen::_migrateLegacyCredentials()
{
    Preferences& preferences = Preferences::instance();
    const QString legacyEmail = preferences.getString(kLegacyEmailKey).value_or(QString());
    if (!legacyEmail.isEmpty()) {
        log(QStringLiteral("发现旧版明文凭据，迁移到安全存储..."));
        // Written first, removed second: if the write throws, the legacy entry is still there and
        // the next load tries again. The other order could lose the value.
        co_await secureWrite(kSavedEmailKey, legacyEmail);
        preferences.remove(kLegacyEmailKey);
    }
    const QString legacyPassword = preferences.getString(kLegacyPasswordKey).value_or(QString());
    if (!legacyPassword.isEmpty()) {
        co_await secureWrite(kSavedPasswordKey, legacyPassword);
        preferences.remove(kLegacyPasswordKey);
        log(QStringLiteral("✅ 凭据已迁移到安全存储，旧数据已删除"));
    }
}

QCoro::Task<> LoginScreen::_login()
{
    QPointer<LoginScreen> self(this);
    log(QStringLiteral("========== 开始登录 =========="));
    // Only the e-mail is trimmed; blanks in a password count. These copies, and the one of the
    // flag, are taken before the first wait and stay usable when the page goes away.
    const QString email = _email.trimmed();
    const QString password = _password;
    const bool remember = _rememberPassword;
    log(QStringLiteral("email: ") + maskedEmail(email));
    if (email.isEmpty() || password.isEmpty()) {
        log(QStringLiteral("邮箱或密码为空，取消登录"));
        ToastService::instance().show(QStringLiteral("请填写邮箱和密码"));
        co_return;
    }

    // Set after the empty check, so the early return above never leaves the form locked. From here
    // on, the normal path and the caught exceptions meet at the reset below.
    setLoading(true);
    try {
        log(QStringLiteral("调用 AuthService().login()..."));
        const AuthResult result = co_await AuthService::instance().login(email, password);
        log(QStringLiteral("登录结果: isSuccess=") + flag(result.isSuccess) + QStringLiteral(", message=")
            + result.message.value_or(QStringLiteral("null")));
        if (result.isSuccess) {
            log(QStringLiteral("登录成功，保存凭据..."));
            if (self) {
                co_await _saveCredentials();
            } else {
                // The page has gone: its fields as they were when the login started.
                QCoro::Task<> save = saveCredentials(remember, email, password);
                co_await std::move(save);
            }
            log(QStringLiteral("凭据已保存"));
            const bool loggedIn = co_await isLoggedIn();
            log(QStringLiteral("验证登录状态: isLoggedIn=") + flag(loggedIn));
            if (!loggedIn) {
                // Signed out meanwhile (a lost session on the first request): the main page is
                // never shown to a signed-out user.
                log(QStringLiteral("登录状态已失效，留在登录页"));
                ToastService::instance().show(QStringLiteral("登录失败"));
            } else if (!self) {
                log(QStringLiteral("⚠️ Widget 已 unmounted，无法跳转"));
            } else {
                log(QStringLiteral("跳转到 /main..."));
                NavigationService::instance().replaceTop(QStringLiteral("/main"));
                log(QStringLiteral("跳转命令已执行"));
            }
        } else {
            const QString message = result.message.value_or(QString());
            log(QStringLiteral("登录失败: ") + message);
            // Shown even when a lost session has just put a fresh login page in this one's place.
            ToastService::instance().show(message.isEmpty() ? QStringLiteral("登录失败") : message);
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("登录异常: ") + errorText(error));
        // Unlike a refused login, an exception is reported only while its page still exists.
        if (self)
            ToastService::instance().show(QStringLiteral("网络错误，请稍后重试"));
    }
    // The page may have been destroyed during the waits or by the navigation above, so the flag is
    // touched only through this check.
    if (self)
        setLoading(false);
    log(QStringLiteral("========== 登录流程结束 =========="));
}

// Not a coroutine itself: it copies the fields at the moment of the call and hands back the task
// of the static function, which never uses this object.
QCoro::Task<> LoginScreen::_saveCredentials()
{
    // Read before the first wait: the page may go away meanwhile.
    return saveCredentials(_rememberPassword, _email.trimmed(), _password);
}

// The parameter is a value because it is used after a suspension; a reference could outlive the
// caller's string.
QCoro::Task<> LoginScreen::updateRememberedPassword(QString password)
{
    try {
        if (!Preferences::instance().getBool(kRememberKey).value_or(false))
            co_return;
        co_await secureWrite(kSavedPasswordKey, password);
        log(QStringLiteral("🔑 已更新记住的密码"));
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 更新记住的密码失败: ") + errorText(error));
    }
}

QCoro::Task<> LoginScreen::forgetRememberedPassword(QString email)
{
    try {
        const std::optional<QString> saved = co_await secureRead(kSavedEmailKey);
        // Trimmed and case-insensitive, so a saved "Me@Host" matches " me@host ". With no saved
        // e-mail, or another account's, the stored password is left alone.
        if (!saved || saved->trimmed().compare(email.trimmed(), Qt::CaseInsensitive) != 0)
            co_return;
        // The flag and the e-mail stay, so the next load fills in the e-mail and leaves the
        // password empty.
        co_await secureDelete(kSavedPasswordKey);
        log(QStringLiteral("🗑️ 已删除记住的旧密码"));
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 删除记住的密码失败: ") + errorText(error));
    }
}

// Standard exceptions end here as a log line, so a storage failure does not stop a login that has
// already succeeded from going on to the main page.
QCoro::Task<> LoginScreen::saveCredentials(bool remember, QString email, QString password)
{
    try {
        log(QStringLiteral("💾 保存凭据, rememberPassword=") + flag(remember));
        Preferences& preferences = Preferences::instance();
        if (!remember) {
            // The flag goes first. Should a deletion below throw, the next load still stops at the
            // missing flag and does not prefill the leftovers.
            preferences.remove(kRememberKey);
            co_await secureDelete(kSavedEmailKey);
            co_await secureDelete(kSavedPasswordKey);
            log(QStringLiteral("🗑️ 已清除保存的凭据"));
            co_return;
        }
        preferences.setBool(kRememberKey, true);
        co_await secureWrite(kSavedEmailKey, email);
        co_await secureWrite(kSavedPasswordKey, password);
        log(QStringLiteral("✅ 凭据已保存到 SecureStorage (email=") + maskedEmail(email) + QStringLiteral(")"));
        // The read-back feeds only the log line. It tests that a value is present, not that it
        // equals what was written.
        const bool emailStored = (co_await secureRead(kSavedEmailKey)).has_value();
        const bool passwordStored = (co_await secureRead(kSavedPasswordKey)).has_value();
        log(QStringLiteral("🔍 写入验证: email=") + (emailStored ? QStringLiteral("OK") : QStringLiteral("FAIL"))
            + QStringLiteral(", pwd=") + (passwordStored ? QStringLiteral("OK") : QStringLiteral("FAIL")));
    } catch (const std::exception& error) {
        log(QStringLiteral("❌ 保存凭据失败: ") + errorText(error));
    }
}

}  // namespace app
