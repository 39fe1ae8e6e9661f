// The user of an SSPanel Metron panel.

#include "state/sspanel_user_fetch.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/network_exceptions.h"
#include "panel/sspanel_json.h"
#include "panel/sspanel_metron_shop_api.h"
#include "panel/sspanel_metron_user_api.h"

namespace app {

namespace {

// The user state's own log lines.
void ulog(const QString& message)
{
    logLine(u"UserProvider", message);
}

QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

// The common user record of an SSPanel Metron user: only what the screens read of such a panel.
User userFromSspanel(const SSPanelUser& source)
{
    User user;
    user.id = source.id;
    user.email = source.email;
    user.uuid = source.uuid;
    user.transferEnable = source.transferEnable;
    user.u = source.u;
    user.d = source.d;
    // A class below 1 leaves planId unset, matching run(), which clears the plan name for the same
    // levels.
    if (source.userClass >= 1)
        user.planId = source.userClass;
    if (source.classExpire)
        user.expiredAt = SSPanelJson::parseDateTime(*source.classExpire);
    user.balance = SSPanelJson::centsOf(source.money);
    user.username = source.userName;
    return user;
}

// A shop item's name without its period word; the whole name when nothing else would be left.
QString withoutPeriodSuffix(const QString& name)
{
    // The order matters for 半年 and 年: "高级半年" ends with both, and testing 年 first would leave "高级半"
    // instead of "高级".
    static const QStringList suffixes{QStringLiteral("月付"), QStringLiteral("季付"), QStringLiteral("半年"),
                                      QStringLiteral("年付"), QStringLiteral("月"),   QStringLiteral("季"),
                                      QStringLiteral("年")};
    for (const QString& suffix : suffixes) {
        if (name.endsWith(suffix)) {
            // At most one word is taken off: "标准月付" gives "标准", while an item called just "月付"
            // keeps its name.
            const QString rest = name.chopped(suffix.size());
            return rest.isEmpty() ? name : rest;
        }
    }
    return name;
}

QString levelName(qint64 level)
{
    return QStringLiteral("等级 %1").arg(level);
}

}  // namespace

SspanelUserFetch::SspanelUserFetch(UserState& state)
    : _state(state)
{
}

QCoro::Task<> SspanelUserFetch::run()
{
    try {
        ulog(QStringLiteral("_fetchSSPanelMetronUserInfo SSPanel 模式"));
        // Noted before the request, so that an answer arriving after the sign-in has changed can
        // be told apart. Such an answer touches neither the user nor the error.
        const quint64 epoch = _state.signInEpoch;
        const SSPanelResult<SSPanelUser> result = co_await SSPanelMetronUserApi().getUserInfo();
        if (epoch != _state.signInEpoch) {
            ulog(QStringLiteral("登录状态已变化，忽略本次用户信息"));
        } else if (!result.success || !result.data) {
            // Success without data counts as a failure too. The user already in the state is left
            // as it was.
            const QString message = result.message.value_or(QStringLiteral("获取用户信息失败"));
            _state.error = message;
            ulog(QStringLiteral("SSPanel 获取用户信息失败: ") + message);
        } else {
            const SSPanelUser& source = *result.data;
            _state.user = userFromSspanel(source);
            // A user who cannot check in is taken to have done so today; otherwise the flag keeps
            // its value.
            if (!source.isAbleToCheckin)
                _state.checkedInToday = true;
            const qint64 level = source.userClass;
            // Without this reset, a user who falls back to level 0 would keep the name of the
            // earlier plan.
            if (level < 1)
                _state.planName.reset();
            else
                co_await resolvePlanName(level);
            ulog(QStringLiteral("SSPanel 用户信息获取成功: %1, 等级: %2, 套餐名: %3")
                     .arg(source.email)
                     .arg(level)
                     .arg(orNull(_state.planName)));
        }
    } catch (const std::exception& error) {
        const QString text = exceptionText(error);
        _state.error = QStringLiteral("获取用户信息失败: ") + text;
        ulog(QStringLiteral("_fetchSSPanelMetronUserInfo error: ") + text);
    }
    // Reached after success, failure, a caught exception and an outdated answer alike, so the
    // loading state ends in each case and the listeners hear of all changes at once.
    _state.isLoading = false;
    _state.notify();
}

// Finds a name for the level in three stages: the shop plans of the configuration, then the
// panel's shop list, then a plain text with the number. It handles std::exception itself, so a
// missing name does not make the user fetch fail.
QCoro::Task<> SspanelUserFetch::resolvePlanName(qint64 level)
{
    try {
        // Asked first because a match here saves the network request; the first entry with this
        // class wins.
        for (const SSPanelShopClass& shopClass : AppConfigService::instance().sspanelShopPlans()) {
            if (shopClass.classId == level) {
                _state.planName = shopClass.name;
                ulog(QStringLiteral("从 OSS 配置匹配到套餐名: %1 (id=%2)").arg(shopClass.name).arg(level));
                co_return;
            }
        }
        const SSPanelResult<QList<SSPanelShopItem>> shops = co_await SSPanelMetronShopApi().getShops();
        if (shops.success && shops.data) {
            for (const SSPanelShopItem& item : *shops.data) {
                if (item.shopClass && *item.shopClass == level) {
                    // The first item of the level decides. Its period word is cut off, so that the
                    // name stands for the level and not for one billing period.
                    const QString name = withoutPeriodSuffix(item.name);
                    _state.planName = name;
                    ulog(QStringLiteral("从 API 匹配到套餐名: %1 (原名: %2)").arg(name, item.name));
                    co_return;
                }
            }
        }
        // Also used when the shop request reports failure or gives no data; level 3 becomes "等级
        // 3".
        _state.planName = levelName(level);
        ulog(QStringLiteral("未匹配到商店套餐，使用默认名称: ") + *_state.planName);
    } catch (const std::exception& error) {
        // Replaces any earlier name and leaves _state.error alone, so run() still logs the user
        // fetch as successful.
        _state.planName = levelName(level);
        ulog(QStringLiteral("获取套餐名称失败: ") + exceptionText(error));
    }
}

}  // namespace app
