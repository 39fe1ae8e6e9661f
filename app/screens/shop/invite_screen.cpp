/*
 * Shows the user's invite codes, links and commission, and lets them generate a code, transfer
 * commission or request a withdrawal. A load takes one of two paths, chosen by _ssPanel: the
 * invite API or the SSPanel call, whose answer is converted to the same InviteData, so most
 * getters need not know the source. Dialog methods check the input, close the dialog and start a
 * request through commissionRequest(), which keeps the busy flag and reports the outcome; a
 * success starts another load. Coroutines here hold a QPointer to the page and return without
 * touching members once it is gone.
 */
#include "invite_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "panel/invite_api.h"
#include "panel/panel_json.h"
#include "panel/sspanel_metron_user_api.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/share_sheet.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>
#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

void toast(const QString& text)
{
    ToastService::instance().show(text);
}

// The panel's message, or the page's own text when it gave none (or an empty one).
QString messageOr(const std::optional<QString>& message, const QString& fallback)
{
    return message && !message->trimmed().isEmpty() ? *message : fallback;
}

void copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

}  // namespace

InviteScreen::InviteScreen(QObject* parent)
    : QObject(parent)
    , _ssPanel(AppConfigService::instance().isSSPanelMetron())
    , _codes({"code", "hasUsed", "usedText", "links", "linkVariant"})
{
    // The commission card follows the user state (settings and balance after a transfer).
    connect(&UserProvider::instance(), &UserProvider::changed, this, &InviteScreen::changed);
}

// ---- what the page shows

QString InviteScreen::formatAmount(std::optional<qint64> cents)
{
    // A missing amount is shown as "¥0.00", so callers can pass an optional straight through.
    return QStringLiteral("¥") + QString::number(static_cast<double>(cents.value_or(0)) / 100.0, 'f', 2);
}

QString InviteScreen::rateText() const
{
    return QString::number(_data ? _data->commissionRate : 0) + QLatin1Char('%');
}

QString InviteScreen::firstCellLabel() const
{
    return _ssPanel ? QStringLiteral("剩余邀请") : QStringLiteral("注册人数");
}

QString InviteScreen::firstCellValue() const
{
    // For SSPanel, invitedCount carries the number of invitations left (see fromSSPanel), so the
    // same field gets another label and a unit.
    if (_ssPanel)
        return QString::number(_data ? _data->invitedCount.value_or(0) : 0) + QStringLiteral(" 次");
    if (!_data)
        return QStringLiteral("0");
    // The statistics come first and the top-level count is only the fallback; totalText() takes
    // the two sources in the opposite order.
    std::optional<qint64> count = _data->stat ? _data->stat->registeredCount : std::nullopt;
    if (!count)
        count = _data->invitedCount;
    return QString::number(count.value_or(0));
}

QString InviteScreen::pendingText() const
{
    return formatAmount(_data && _data->stat ? _data->stat->pendingCommission : std::nullopt);
}

QString InviteScreen::totalText() const
{
    if (!_data)
        return formatAmount(std::nullopt);
    std::optional<qint64> total = _data->totalCommission;
    // Data made by fromSSPanel() has its total only in the statistics, so for that panel the
    // amount can come from here.
    if (!total && _data->stat)
        total = _data->stat->totalCommission;
    return formatAmount(total);
}

bool InviteScreen::showCommissionCard() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::commissionTransfer);
}

qint64 InviteScreen::availableCommission() const
{
    return _data ? _data->availableCommission.value_or(0) : 0;
}

QString InviteScreen::availableText() const
{
    return QStringLiteral("可用: ") + formatAmount(availableCommission());
}

bool InviteScreen::transferEnabled() const
{
    // The flag blocks a second transfer while the first is under way; the balance on screen is
    // still the old one then.
    return availableCommission() > 0 && !_transferring;
}

bool InviteScreen::withdrawPossible() const
{
    const std::optional<UserCommConfig>& settings = UserProvider::instance().commConfig();
    // Until the user settings have loaded, withdrawal counts as not possible. Afterwards it needs
    // both an open withdrawal switch and at least one method.
    return settings && !settings->withdrawClose && !settings->withdrawMethods.isEmpty();
}

qint64 InviteScreen::withdrawMinimum() const
{
    const std::optional<UserCommConfig>& settings = UserProvider::instance().commConfig();
    // The limit is in cents, like the commission it is compared with.
    return settings ? settings->commissionWithdrawLimit : kDefaultWithdrawLimit;
}

bool InviteScreen::withdrawEnabled() const
{
    return withdrawPossible() && availableCommission() >= withdrawMinimum() && !_withdrawing;
}

QString InviteScreen::withdrawSubtitle() const
{
    // The order matters: a closed withdrawal is reported before a low balance, so the user isn't
    // told to save up for something that is not offered. With a limit of 10000 the second text
    // reads "最低 ¥100".
    if (!withdrawPossible())
        return QStringLiteral("暂不支持提现");
    if (availableCommission() < withdrawMinimum())
        return QStringLiteral("最低 ¥") + QString::number(PanelJson::roundHalfAway(withdrawMinimum() / 100.0));
    return QStringLiteral("提现到外部账户");
}

QList<std::pair<QString, QString>> InviteScreen::ruleRows() const
{
    const QString first = QStringLiteral("通过您的邀请链接注册的用户，将成为您的下级用户");
    QList<std::pair<QString, QString>> rows{{QStringLiteral("1"), first}};
    if (!_ssPanel) {
        rows.append({QStringLiteral("2"), QStringLiteral("下级用户每次付费，您将获得其支付金额的 ")
                                              + QString::number(_data ? _data->commissionRate : 0)
                                              + QStringLiteral("% 作为佣金")});
        rows.append({QStringLiteral("3"), QStringLiteral("佣金会在订单确认后发放到您的佣金余额")});
        rows.append({QStringLiteral("4"), QStringLiteral("佣金可用于购买套餐或申请提现")});
        return rows;
    }
    // The SSPanel figures arrive with the first successful load; until then the rules stay general
    // and name no numbers.
    if (!_ssInfo) {
        rows.append({QStringLiteral("2"), QStringLiteral("下级用户付费后，您将获得相应比例的佣金奖励")});
        rows.append({QStringLiteral("3"), QStringLiteral("具体返利规则请参考站点公告")});
        return rows;
    }
    rows.append({QStringLiteral("2"), QStringLiteral("您将获得下级用户充值金额的 ") + QString::number(_ssInfo->codePayback)
                                          + QStringLiteral("% 返利")});
    // A reward of zero gets no rule, so the list never promises 0 GB; the starting money below is
    // treated alike.
    if (_ssInfo->inviteGift > 0)
        rows.append({QStringLiteral("3"), QStringLiteral("邀请成功后您将获得 ") + QString::number(_ssInfo->inviteGift)
                                              + QStringLiteral("GB 流量奖励")});
    if (_ssInfo->inviteGetMoney > 0)
        rows.append({QStringLiteral("4"), QStringLiteral("被邀请人将获得 ") + QString::number(_ssInfo->inviteGetMoney)
                                              + QStringLiteral(" 元初始资金")});
    return rows;
}

QVariantList InviteScreen::rules() const
{
    QVariantList list;
    for (const auto& [number, text] : ruleRows())
        list.append(QVariantMap{{QStringLiteral("number"), number}, {QStringLiteral("text"), text}});
    return list;
}

// ---- invite links

QString InviteScreen::shareText(const QString& link)
{
    return QStringLiteral("邀请您加入使用，注册链接：") + link;
}

QString InviteScreen::linkVariant()
{
    const AppConfigService& config = AppConfigService::instance();
    // Configured invite URLs take precedence over the website list. With neither, the empty
    // variant makes inviteLinks() return no rows.
    if (config.hasInviteUrls())
        return QStringLiteral("card");
    if (!config.inviteWebsites().isEmpty())
        return QStringLiteral("list");
    return {};
}

QVariantList InviteScreen::inviteLinks(const QString& code)
{
    const AppConfigService& config = AppConfigService::instance();
    QList<std::pair<QString, QString>> links;  // title, link
    const QString variant = linkVariant();
    if (variant == QLatin1String("card")) {
        for (const InviteUrlConfig& target : config.inviteLinkTargets())
            links.append({target.displayHost(), target.buildLink(code)});
    } else if (variant == QLatin1String("list")) {
        for (const OfficialWebsite& site : config.inviteWebsites())
            links.append({site.name, site.buildInviteLink(code)});
    }
    QVariantList rows;
    for (qsizetype i = 0; i < links.size(); ++i) {
        // The position is shown only when there is something to count: the second of three links
        // gets "2/3", a single link gets an empty text.
        const QString position
            = links.size() > 1 ? QString::number(i + 1) + QLatin1Char('/') + QString::number(links.size()) : QString();
        rows.append(QVariantMap{{QStringLiteral("title"), links.at(i).first},
                                {QStringLiteral("link"), links.at(i).second},
                                {QStringLiteral("position"), position}});
    }
    return rows;
}

// ---- loading

InviteData InviteScreen::fromSSPanel(const SSPanelInviteInfo& info)
{
    InviteData data;
    // SSPanel gives one code at most and no usage count; the null count makes rebuildCodes() set
    // hasUsed to false.
    if (info.code)
        data.codes.append(InviteCode{*info.code, std::nullopt});
    data.commissionRate = info.codePayback;
    data.invitedCount = info.inviteNum;
    InviteStat stat;
    // The sum arrives in yuan as a double and is rounded to cents, since a plain cast would lose
    // one: 0.29 * 100 is just under 29 and would become 28.
    const qint64 sum = PanelJson::roundHalfAway(info.paybacksSum * 100.0);
    stat.totalCommission = sum;
    stat.availableCommission = sum;
    stat.pendingCommission = 0;
    data.stat = stat;
    return data;
}

void InviteScreen::setData(InviteData data)
{
    _data = std::move(data);
    // Only the code rows are rebuilt here. The loaders emit changed() afterwards, once _loading is
    // false too, so the view updates to a finished state.
    rebuildCodes();
}

void InviteScreen::rebuildCodes()
{
    QList<QVariantMap> rows;
    // The variant is the same for all codes, so it is worked out once and repeated in each row.
    const QString variant = linkVariant();
    if (_data) {
        for (const InviteCode& code : _data->codes) {
            rows.append({{QStringLiteral("code"), code.code},
                         {QStringLiteral("hasUsed"), code.usedCount.has_value()},
                         {QStringLiteral("usedText"), QStringLiteral("已使用 ") + QString::number(code.usedCount.value_or(0))
                                                          + QStringLiteral(" 次")},
                         {QStringLiteral("links"), inviteLinks(code.code)},
                         {QStringLiteral("linkVariant"), variant}});
        }
    }
    _codes.setRows(std::move(rows));
}

void InviteScreen::start()
{
    load();  // runs on its own; it checks that the page still exists after every wait
}

void InviteScreen::refresh()
{
    // Unlike start(), a refresh is dropped while a load is running, so repeated pulls don't stack
    // up requests.
    if (_loading)
        return;
    load();  // as start()
}

QCoro::Task<> InviteScreen::load()
{
    QPointer<InviteScreen> self(this);
    _loading = true;
    emit changed();
    if (_ssPanel) {
        co_await loadSSPanel();
        // loadSSPanel() has already cleared _loading and emitted the signal, and the page may be
        // gone by now, so nothing may follow that touches members.
        co_return;
    }
    try {
        const ApiResult<InviteData> result = co_await ApiRegistry::instance().inviteApi().fetch();
        if (!self)
            co_return;
        // A failed load only shows a toast: _data is left alone, so the codes and amounts of an
        // earlier load stay visible.
        if (!result.success || !result.data)
            toast(kNetworkProblem);
        else
            setData(*result.data);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        toast(kNetworkProblem);
    }
    _loading = false;
    emit changed();
}

QCoro::Task<> InviteScreen::loadSSPanel()
{
    QPointer<InviteScreen> self(this);
    try {
        // The temporary API object lives until the end of this full expression, which includes the
        // wait, so it outlasts the request.
        const SSPanelResult<SSPanelInviteInfo> result = co_await SSPanelMetronUserApi().getInviteInfo();
        if (!self)
            co_return;
        if (!result.success || !result.data) {
            toast(kNetworkProblem);
        } else {
            // Stored next to the converted data because ruleRows() needs the payback and gift
            // figures that InviteData does not take over.
            _ssInfo = *result.data;
            setData(fromSSPanel(*result.data));
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        toast(kNetworkProblem);
    }
    _loading = false;
    emit changed();
}

void InviteScreen::generate()
{
    generateCode();  // runs on its own; it ignores taps while a code is being made
}

QCoro::Task<> InviteScreen::generateCode()
{
    if (_generating)
        co_return;
    QPointer<InviteScreen> self(this);
    // Raised before the first wait, so a second tap during the request ends at the test above.
    _generating = true;
    emit changed();
    if (_ssPanel) {
        // SSPanel has nothing to request here; the flag goes up and straight down again below.
        toast(QStringLiteral("邀请码由系统自动分配"));
    } else {
        try {
            const ApiResult<QString> result = co_await ApiRegistry::instance().inviteApi().generate();
            if (!self)
                co_return;
            if (result.success) {
                toast(QStringLiteral("邀请码生成成功"));
                // Waiting for the load keeps the button busy until the list has been fetched
                // again. The page must then be tested once more, because it can close during this
                // second wait.
                co_await load();
                if (!self)
                    co_return;
            } else {
                toast(messageOr(result.message, QStringLiteral("生成失败")));
            }
        } catch (const std::exception&) {
            // A failure never leaves the button spinning for good.
            if (!self)
                co_return;
            toast(kNetworkProblem);
        }
    }
    _generating = false;
    emit changed();
}

// ---- transfer

void InviteScreen::openTransferDialog()
{
    if (transferEnabled())
        showTransferDialog(availableCommission());
}

void InviteScreen::showTransferDialog(qint64 available)
{
    // The dialog works on a copy of the balance, so its limit and the amount it shows stay the
    // same while it is open, even if a load finishes meanwhile.
    _transferAvailable = available;
    _transferAmount.clear();
    // Opened last, so a view that reacts to dialogChanged() already sees the new limit and an
    // empty field.
    setDialogOpen(_transferDialogOpen, true);
}

void InviteScreen::setTransferAmount(const QString& text)
{
    setDialogText(_transferAmount, text);
}

QString InviteScreen::transferAvailableText() const
{
    return QStringLiteral("可划转金额: ") + formatAmount(_transferAvailable);
}

// The two commission dialogs' fields: a change shows.
void InviteScreen::setDialogOpen(bool& open, bool value)
{
    // The caller passes the member itself by reference, so the same helper serves the transfer and
    // the withdrawal dialog.
    open = value;
    emit dialogChanged();
}

void InviteScreen::setDialogText(QString& field, const QString& text)
{
    if (text == field)
        return;
    field = text;
    emit dialogChanged();
}

bool InviteScreen::confirmTransfer()
{
    // A successful confirmation closes the dialog before it starts the request, so a second tap on
    // the button ends here and can't send the transfer twice.
    if (!_transferDialogOpen)
        return false;
    const std::optional<double> yuan = PanelJson::parseDecimal(_transferAmount);
    // NaN needs its own test because its comparisons are false, so it would pass both limits.
    // Infinity is caught by the upper limit below.
    if (!yuan || std::isnan(*yuan) || *yuan <= 0) {
        toast(QStringLiteral("请输入有效金额"));
        return false;
    }
    if (*yuan > static_cast<double>(_transferAvailable) / 100.0) {
        toast(QStringLiteral("金额超过可用佣金"));
        return false;
    }
    setDialogOpen(_transferDialogOpen, false);
    // The input is in yuan, the request in cents. Rounding matters: 1.15 * 100 comes out just
    // under 115, and cutting it off would transfer 114.
    transfer(PanelJson::roundHalfAway(*yuan * 100.0));  // runs on its own; the tile is disabled meanwhile
    return true;
}

void InviteScreen::cancelTransfer()
{
    setDialogOpen(_transferDialogOpen, false);
}

QCoro::Task<> InviteScreen::transfer(qint64 amount)
{
    // This is no coroutine itself: it hands back the task of commissionRequest(). The amount is
    // captured by value because the request is made from a lambda that outlives this call.
    return commissionRequest(
        &InviteScreen::_transferring, [amount] { return ApiRegistry::instance().inviteApi().transfer(amount); },
        QStringLiteral("划转成功"), QStringLiteral("划转失败"), [this] {
            load();                                    // runs beside the user refresh
            UserProvider::instance().fetchUserInfo();  // the balance shown elsewhere follows
        });
}

// Runs one commission action from start to end. The busy flag is given as a pointer to member, so
// it is reached through the page only after the page has been tested. The two functions and the
// texts are taken by value and live in the coroutine until it finishes, which keeps the lambdas'
// captures valid across the wait.
QCoro::Task<> InviteScreen::commissionRequest(bool InviteScreen::*busy,
                                              std::function<QCoro::Task<ApiResult<bool>>()> request, QString success,
                                              QString failure, std::function<void()> done)
{
    QPointer<InviteScreen> self(this);
    this->*busy = true;
    emit changed();
    try {
        const ApiResult<bool> result = co_await request();
        if (!self)
            co_return;
        if (result.success) {
            ToastService::instance().showSuccess(success);
            // Called only while the page exists, which the lambdas rely on because they capture it
            // directly. The loads they start are not awaited, so the busy flag can fall before the
            // new balance arrives.
            done();
        } else {
            toast(messageOr(result.message, failure));
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        toast(kNetworkProblem);
    }
    this->*busy = false;
    emit changed();
}

// ---- withdrawal

QString InviteScreen::withdrawAccountHint(const QString& method)
{
    // Upper case makes the Latin names match in any spelling, so "usdt-trc20" gets the USDT hint.
    // The first match wins, and an unknown method gets the general text at the end.
    const QString upper = method.toUpper();
    if (upper.contains(QLatin1String("USDT")))
        return QStringLiteral("请输入 USDT 钱包地址 (TRC20)");
    if (upper.contains(QStringLiteral("支付宝")) || upper.contains(QLatin1String("ALIPAY")))
        return QStringLiteral("请输入支付宝账号");
    if (upper.contains(QStringLiteral("微信")) || upper.contains(QLatin1String("WECHAT")))
        return QStringLiteral("请输入微信账号");
    if (upper.contains(QStringLiteral("银行卡")) || upper.contains(QLatin1String("BANK")))
        return QStringLiteral("请输入银行卡号");
    return QStringLiteral("请输入收款账户");
}

QStringList InviteScreen::orderWithdrawMethods(const QStringList& methods)
{
    QStringList usdt;
    QStringList others;
    // Only a method that is exactly USDT, in any case, moves to the front; the others keep their
    // order. "支付宝", "usdt", "银行卡" becomes "usdt", "支付宝", "银行卡".
    for (const QString& method : methods)
        (method.toUpper() == QLatin1String("USDT") ? usdt : others).append(method);
    return usdt + others;
}

void InviteScreen::openWithdrawDialog()
{
    if (!withdrawEnabled())
        return;
    // The settings can be dereferenced because withdrawEnabled() is false without them.
    showWithdrawDialog(availableCommission(), UserProvider::instance().commConfig()->withdrawMethods);
}

void InviteScreen::showWithdrawDialog(qint64 available, const QStringList& methods)
{
    _withdrawAvailable = available;
    _dialogMethods = orderWithdrawMethods(methods);
    // The first method after sorting is preselected, so USDT is the default when offered; value(0)
    // gives an empty text for an empty list instead of failing.
    _selectedMethod = _dialogMethods.value(0);
    _withdrawAccount.clear();
    setDialogOpen(_withdrawDialogOpen, true);
}

QString InviteScreen::withdrawAvailableText() const
{
    return QStringLiteral("可提现金额: ") + formatAmount(_withdrawAvailable);
}

void InviteScreen::selectWithdrawMethod(const QString& method)
{
    // Only a method from the open dialog's own list is accepted, so the selection always names an
    // offered one.
    if (!_dialogMethods.contains(method))
        return;
    _selectedMethod = method;
    emit dialogChanged();
}

void InviteScreen::setWithdrawAccount(const QString& text)
{
    setDialogText(_withdrawAccount, text);
}

bool InviteScreen::confirmWithdraw()
{
    if (!_withdrawDialogOpen)
        return false;
    // The trimmed account is both tested and sent, so blanks alone count as empty and stray ones
    // around a pasted account are dropped.
    const QString account = _withdrawAccount.trimmed();
    if (account.isEmpty()) {
        toast(QStringLiteral("请输入收款账户"));
        return false;
    }
    // As with the transfer, closing first makes a repeated tap fail the test at the top.
    setDialogOpen(_withdrawDialogOpen, false);
    withdraw(_selectedMethod, account);  // runs on its own; the tile is disabled meanwhile
    return true;
}

void InviteScreen::cancelWithdraw()
{
    setDialogOpen(_withdrawDialogOpen, false);
}

QCoro::Task<> InviteScreen::withdraw(QString method, QString account)
{
    return commissionRequest(
        &InviteScreen::_withdrawing,
        [method, account] { return ApiRegistry::instance().inviteApi().withdraw(method, account); },
        QStringLiteral("提现申请已提交"), QStringLiteral("提现失败"), [this] {
            load();  // runs on its own
        });
}

// ---- copy, share, back

void InviteScreen::copyCode(const QString& code)
{
    copyToClipboard(code);
    ToastService::instance().showSuccess(QStringLiteral("已复制"));
}

void InviteScreen::copyLink(const QString& text)
{
    copyToClipboard(text);
    toast(QStringLiteral("已复制到剪贴板"));
}

void InviteScreen::shareLink(const QString& link)
{
    ShareSheet::share(shareText(link));
}

void InviteScreen::back()
{
    NavigationService::instance().pop();
}

}  // namespace app
