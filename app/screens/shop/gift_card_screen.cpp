/*
 * Redeems a gift card code and tells the user the outcome. redeemGiftCardCode() does the panel
 * work and needs no page; GiftCardScreen adds the input check, the busy flag, the toasts and the
 * result dialog around it. _busy stays set from before the request until the result dialog has
 * closed, so one redemption runs at a time. The page can disappear during a wait, so its
 * coroutines test a QPointer before they touch its members again.
 */
#include "gift_card_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/api_registry.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

}  // namespace

// The code is copied into the coroutine, but the user provider is only referenced, so it has to
// outlive the request and the refresh after it.
QCoro::Task<GiftCardResult> redeemGiftCardCode(UserProvider& users, QString code)
{
    if (code.isEmpty())
        co_return GiftCardResult{false, QStringLiteral("请输入礼品卡码")};
    UserApi& api = ApiRegistry::instance().userApi();
    ApiResult<GiftCardResult> result;
    // Xboard has its own call for redeeming; the other panel types share the second one. Both fill
    // the same result type, so the code below doesn't tell them apart.
    if (AppConfigService::instance().isXboard())
        result = co_await api.redeemGiftCardCode(code);
    else
        result = co_await api.redeemGiftcard(code);
    if (result.success && result.data) {
        // The balance, plan and traffic are fresh before the user sees what the card gave; a failed
        // refresh shows through the user state and does not undo the redemption.
        co_await users.fetchUserInfo();
        co_return *result.data;
    }
    co_return GiftCardResult{false, result.message.value_or(QStringLiteral("礼品卡兑换失败"))};
}

GiftCardScreen::GiftCardScreen(QObject* parent)
    : QObject(parent)
{
}

void GiftCardScreen::setCode(const QString& code)
{
    // Skipping an equal value keeps a text field bound in both directions from setting off another
    // round of change signals.
    if (code == _code)
        return;
    _code = code;
    emit changed();
}

QString GiftCardScreen::subtitle() const
{
    switch (AppConfigService::instance().panelType()) {
    case PanelType::xboard: return QStringLiteral("使用礼品卡获取充值、套餐或随机奖励");
    case PanelType::v2boardRuel:
    case PanelType::quorrel: return QStringLiteral("使用礼品卡获取余额、流量、时长或套餐");
    default: return QStringLiteral("使用礼品卡获取相应权益");
    }
}

QStringList GiftCardScreen::helpLines() const
{
    switch (AppConfigService::instance().panelType()) {
    case PanelType::xboard:
        return {QStringLiteral("通用：充值余额、增加流量或时长"), QStringLiteral("套餐：直接开通指定套餐"),
                QStringLiteral("盲盒：随机获得惊喜奖励"), QStringLiteral("礼品卡一旦兑换无法撤销")};
    case PanelType::v2boardRuel:
    case PanelType::quorrel:
        return {QStringLiteral("余额：充值账户余额"), QStringLiteral("流量：增加可用流量"),
                QStringLiteral("时长：延长套餐有效期"), QStringLiteral("套餐：直接开通指定套餐"),
                QStringLiteral("礼品卡一旦兑换无法撤销")};
    default: return {QStringLiteral("礼品卡可用于获取相应权益"), QStringLiteral("礼品卡一旦兑换无法撤销")};
    }
}

void GiftCardScreen::startRedeem()
{
    // redeem() tests for an empty code before it tests _busy, and the code is cleared while the
    // result dialog is still open. Without this guard a tap at that moment would bring up the
    // toast asking for a code.
    if (_busy)
        return;
    redeem();  // runs on its own; it checks that the page still exists after each wait
}

QCoro::Task<> GiftCardScreen::redeem()
{
    const QString code = _code.trimmed();
    if (code.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请输入礼品卡码"));
        co_return;
    }
    if (_busy)
        co_return;
    QPointer<GiftCardScreen> self(this);
    // Set before the first wait, so a second call made during the request returns at the test
    // above.
    _busy = true;
    emit changed();
    try {
        const GiftCardResult result = co_await redeemGiftCardCode(UserProvider::instance(), code);
        if (!self)
            co_return;
        if (!result.success) {
            ToastService::instance().show(result.message.isEmpty() ? QStringLiteral("礼品卡兑换失败") : result.message);
        } else {
            // The used code is cleared before the dialog, so it is gone from the field even if the
            // user stays on the page.
            setCode(QString());
            co_await showResultDialog(result.message);
        }
    } catch (const std::exception&) {
        if (self)
            ToastService::instance().show(kNetworkProblem);
    }
    // Confirming the dialog pops this page, so it may no longer exist here.
    if (!self)
        co_return;
    _busy = false;
    emit changed();
}

QCoro::Task<> GiftCardScreen::showResultDialog(QString message)
{
    QPointer<GiftCardScreen> self(this);
    DialogRequest request;
    // The dialog can't be dismissed from outside, so the user has to answer it.
    request.dismissible = false;
    request.content = QUrl(QStringLiteral("qrc:/Pendrix/Shop/GiftCardResultDialog.qml"));
    request.properties = {{QStringLiteral("message"), message}};
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    // An answer that doesn't convert to true leaves the page open.
    if (self && answer.toBool())
        NavigationService::instance().pop(true);
}

}  // namespace app
