/*
 * Backs a settings page with values read live from ProxyService and CustomRulesService, keeping
 * only the port dialog's state in the object. The page's writes are coroutines started without
 * being awaited, so each one that touches the page after a wait first checks a QPointer to it.
 * Saving a port runs from openPortDialog through setPortText to editPort, which stores the port
 * and reconnects if the proxy was running. Two signals split the updates: portDialogChanged for
 * the dialog, changed for everything else.
 */
#include "proxy_settings_screen.h"

#include "log/log.h"
#include "proxy/custom_rules_service.h"
#include "custom_rules_screen.h"
#include "proxy/proxy_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <exception>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"ProxySettingsScreen", message);
}

}  // namespace

ProxySettingsScreen::ProxySettingsScreen(QObject* parent)
    : QObject(parent)
{
}

void ProxySettingsScreen::openProxySettings()
{
    NavigationService::instance().pushNamed(QStringLiteral("/proxy-settings"));
}

std::optional<int> ProxySettingsScreen::parsePort(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Needed besides toLongLong, which would also accept a sign or surrounding spaces, such as
    // "+8080".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);  // a digit string too long for 64 bits is not ok
    // The range is checked on the 64-bit value, so the cast below cannot truncate: "70000"
    // converts fine and is rejected here.
    if (!ok || value < ProxyService::kMinPort || value > ProxyService::kMaxPort)
        return std::nullopt;
    const int port = static_cast<int>(value);
    if (!ProxyService::isValidPort(port))
        return std::nullopt;
    return port;
}

QString ProxySettingsScreen::summaryText(int ruleCount, int remoteCount)
{
    // Without rules the hint wins even if remote sources exist: (0, 2) gives the hint, while (12,
    // 2) gives "已配置 12 条规则（2 个远程源）".
    if (ruleCount <= 0)
        return QStringLiteral("添加远程规则或手动配置");
    QString text = QStringLiteral("已配置 %1 条规则").arg(ruleCount);
    if (remoteCount > 0)
        text += QStringLiteral("（%1 个远程源）").arg(remoteCount);
    return text;
}

int ProxySettingsScreen::mixedPort() const
{
    return ProxyService::mixedPort;
}

QString ProxySettingsScreen::proxyAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(ProxyService::mixedPort);
}

QString ProxySettingsScreen::rulesSummary() const
{
    const CustomRulesService& rules = CustomRulesService::instance();
    return summaryText(static_cast<int>(rules.mergedRules().size()), static_cast<int>(rules.remoteUrls().size()));
}

bool ProxySettingsScreen::updateSubscriptionViaProxy() const
{
    return ProxyService::updateSubscriptionViaProxy;
}

bool ProxySettingsScreen::rememberLastNode() const
{
    return ProxyService::rememberLastNode;
}

// Pasted text is filtered rather than refused: "78a90" becomes "7890". The range is not checked
// until editPort.
void ProxySettingsScreen::setPortText(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (_portText == digits)
        return;
    _portText = digits;
    emit portDialogChanged();
}

void ProxySettingsScreen::copyAddress()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(proxyAddress());
    ToastService::instance().showSuccess(QStringLiteral("已复制"));
}

void ProxySettingsScreen::openPortDialog()
{
    // Starts from the port in force, dropping whatever an earlier, cancelled edit left behind.
    _portText = QString::number(ProxyService::mixedPort);
    _portDialogOpen = true;
    emit portDialogChanged();
}

void ProxySettingsScreen::closePortDialog()
{
    // The dialog cannot be closed during a save; editPort closes it itself on success.
    if (_isSavingPort)
        return;
    _portDialogOpen = false;
    emit portDialogChanged();
}

void ProxySettingsScreen::savePort()
{
    editPort();  // runs on its own; it checks that the page still exists after every wait
}

QCoro::Task<> ProxySettingsScreen::editPort()
{
    if (_isSavingPort)
        co_return;
    const std::optional<int> port = parsePort(_portText);
    if (!port) {
        ToastService::instance().show(QStringLiteral("端口无效"));
        co_return;
    }
    QPointer<ProxySettingsScreen> self(this);
    ProxyService& proxy = ProxyService::instance();
    // Read before the first wait, so the decision to reconnect rests on the state when the save
    // began.
    const bool wasRunning = proxy.status().state == ProxyState::running;
    // Set before the first wait, so a second tap returns at the guard above.
    _isSavingPort = true;
    emit portDialogChanged();
    try {
        co_await ProxyService::setProxyPort(*port);
    } catch (const std::exception& error) {
        log(QStringLiteral("保存端口失败: ") + QString::fromUtf8(error.what()));
        // On failure the dialog stays open with the typed text, ready for another try.
        if (self) {
            _isSavingPort = false;
            emit portDialogChanged();
            ToastService::instance().show(QString::fromUtf8(error.what()));
        }
        co_return;
    }
    if (!self)
        co_return;
    _isSavingPort = false;
    _portDialogOpen = false;
    emit portDialogChanged();
    emit changed();

    if (!wasRunning) {
        ToastService::instance().showSuccess(QStringLiteral("已保存"));
        co_return;
    }
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("重连中"));
    // Stays false if reconnect throws, so an exception and a false result end in the same toast.
    bool reconnected = false;
    try {
        reconnected = co_await proxy.reconnect(false);
    } catch (const std::exception& error) {
        log(QStringLiteral("端口修改后重连失败: ") + QString::fromUtf8(error.what()));
    }
    // Comes before the page check, so the loading toast goes away even if the page was destroyed
    // meanwhile.
    toasts.dismiss(loading);
    if (!self)
        co_return;
    // The port stays stored either way; a failed reconnect is left to the home page.
    if (reconnected)
        toasts.showSuccess(QStringLiteral("已生效"));
    else
        toasts.show(QStringLiteral("重连失败，请在首页重新连接"));
}

void ProxySettingsScreen::setUpdateSubscriptionViaProxy(bool enabled)
{
    storeSwitch(false, enabled);  // runs on its own; the flag is set before its first wait
    emit changed();
}

void ProxySettingsScreen::setRememberLastNode(bool enabled)
{
    storeSwitch(true, enabled);  // runs on its own; the flag is set before its first wait
    emit changed();
}

// The flag remember picks the setter: true for the last node, false for subscriptions. A failure
// is only logged, and the closing signal makes the switch show the value then held.
QCoro::Task<> ProxySettingsScreen::storeSwitch(bool remember, bool enabled)
{
    QPointer<ProxySettingsScreen> self(this);
    try {
        if (remember)
            co_await ProxyService::setRememberLastNode(enabled);
        else
            co_await ProxyService::setUpdateSubscriptionViaProxy(enabled);
    } catch (const std::exception& error) {
        log(QStringLiteral("保存设置失败: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        emit changed();
}

void ProxySettingsScreen::openCustomRules()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // whereas captures would die with the temporary lambda at its first suspension.
    [](QPointer<ProxySettingsScreen> self) -> QCoro::Task<> {
        co_await CustomRulesScreen::openCustomRules();
        if (self)
            self->refresh();
    }(QPointer<ProxySettingsScreen>(this));
}

QCoro::Task<> ProxySettingsScreen::onRulesChanged()
{
    QPointer<ProxySettingsScreen> self(this);
    co_await reloadForRules();
    if (self)
        refresh();
}

// Static and free of page state, so it can finish after a page is gone. Exceptions of the
// reconnect end here, which lets onRulesChanged go on to its refresh.
QCoro::Task<> ProxySettingsScreen::reloadForRules()
{
    if (ProxyService::instance().status().state != ProxyState::running)
        co_return;
    try {
        co_await ProxyService::instance().reconnect(true);
    } catch (const std::exception& error) {
        log(QStringLiteral("规则变更后重连失败: ") + QString::fromUtf8(error.what()));
    }
}

void ProxySettingsScreen::refresh()
{
    // Nothing is cached, so the signal alone makes the bindings call the getters again.
    emit changed();
}

}  // namespace app
