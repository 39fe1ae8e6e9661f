/*
 * Reads the panel's account and subscription JSON, writes the account back as JSON and decides
 * whether the service may be used. The decision combines three things: a plan, its expiry and the
 * traffic left. isServiceActive gives it as yes or no, and statusMessage gives the reason for a
 * no. UserSubscribe passes one and the same object to both readers, so account and plan come from
 * a single reply.
 */
#include "panel/user.h"

#include "log/log.h"
#include "panel/format_bytes.h"
#include "platform/clock.h"

#include <algorithm>
#include <typeinfo>

namespace app {

using namespace PanelJson;

User User::fromJson(const Json& object)
{
    requireObject(object, "user");
    User user;
    user.id = integer(object, "id");
    user.email = requiredText(object, "email");
    user.uuid = text(object, "uuid");
    // A missing or null limit becomes 0, which hasTrafficLeft treats as unlimited.
    user.transferEnable = integer(object, "transfer_enable").value_or(0);
    user.u = integer(object, "u");
    user.d = integer(object, "d");
    user.planId = integer(object, "plan_id");
    user.expiredAt = integer(object, "expired_at");
    user.token = text(object, "token");
    user.subscribeUrl = text(object, "subscribe_url");
    user.balance = integer(object, "balance");
    user.commissionBalance = integer(object, "commission_balance");
    user.discount = integer(object, "discount");
    user.inviteCode = text(object, "invite_code");
    user.lastLoginAt = integer(object, "last_login_at");
    user.createdAt = integer(object, "created_at");
    user.banned = flag(member(object, "banned"));
    user.isAdmin = flag(member(object, "is_admin"));
    user.isStaff = flag(member(object, "is_staff"));
    user.username = text(object, "username");
    user.avatar = text(object, "avatar");
    // "avatar_url" is only a fallback; toJson writes whichever was found under "avatar".
    if (!user.avatar)
        user.avatar = text(object, "avatar_url");
    user.telegramId = integer(object, "telegram_id");
    user.remindExpire = flag(member(object, "remind_expire"));
    user.remindTraffic = flag(member(object, "remind_traffic"));
    user.autoRenewal = flag(member(object, "auto_renewal"));
    return user;
}

// Uses the key names that fromJson reads, so the two must change together. Unlike toString, the
// result contains the token and the subscription link and has to be handled as a secret.
Json User::toJson() const
{
    Json out = Json::object();
    out["id"] = orNull(id);
    out["email"] = toStd(email);
    out["uuid"] = orNull(uuid);
    out["transfer_enable"] = transferEnable;
    out["u"] = orNull(u);
    out["d"] = orNull(d);
    out["plan_id"] = orNull(planId);
    out["expired_at"] = orNull(expiredAt);
    out["token"] = orNull(token);
    out["subscribe_url"] = orNull(subscribeUrl);
    out["balance"] = orNull(balance);
    out["commission_balance"] = orNull(commissionBalance);
    out["discount"] = orNull(discount);
    out["invite_code"] = orNull(inviteCode);
    out["last_login_at"] = orNull(lastLoginAt);
    out["created_at"] = orNull(createdAt);
    out["banned"] = banned;
    out["is_admin"] = isAdmin;
    out["is_staff"] = isStaff;
    out["username"] = orNull(username);
    out["avatar"] = orNull(avatar);
    out["telegram_id"] = orNull(telegramId);
    out["remind_expire"] = remindExpire;
    out["remind_traffic"] = remindTraffic;
    out["auto_renewal"] = autoRenewal;
    return out;
}

QString User::toString() const
{
    // All values are filled in by one arg call, so a "%1" inside an email is not taken for a
    // placeholder.
    return QStringLiteral("User(id: %1, email: %2, planId: %3, usedTransfer: %4)")
        .arg(orNullText(id), email, orNullText(planId), formatBytes(usedTransfer()));
}

// Absent and negative counters count as 0, so u = -5 and d = 100 give 100 instead of 95.
qint64 User::usedTransfer() const
{
    return std::max<qint64>(u.value_or(0), 0) + std::max<qint64>(d.value_or(0), 0);
}

// Stops at 0: a limit of 100 with 130 used gives 0, not -30. An unlimited account gives 0 as well,
// so ask hasTrafficLeft whether traffic remains.
qint64 User::remainingTraffic() const
{
    return std::max<qint64>(transferEnable - usedTransfer(), 0);
}

bool User::hasTrafficLeft() const
{
    return transferEnable <= 0 || remainingTraffic() > 0;
}

bool User::isExpired() const
{
    // No expiry time, or 0, means the plan does not expire.
    if (!expiredAt || *expiredAt == 0)
        return false;
    // Seconds are converted to the clock's milliseconds. At the exact moment of expiry the plan is
    // still valid.
    return *expiredAt * 1000 < Clock::instance().nowMs();
}

bool User::hasValidPlan() const
{
    // A plan id of 0 counts as no plan, the same as an absent one.
    return planId && *planId != 0 && !isExpired();
}

bool User::isServiceActive() const
{
    return hasValidPlan() && hasTrafficLeft();
}

// Tests the same conditions as isServiceActive, so a change to one belongs in the other. The order
// picks the message: an account that is both expired and out of traffic is told about the expiry.
std::optional<QString> User::statusMessage() const
{
    if (!planId || *planId == 0)
        return QStringLiteral("您还没有订阅套餐，请先购买套餐");
    if (isExpired())
        return QStringLiteral("您的套餐已过期，请续费");
    if (!hasTrafficLeft())
        return QStringLiteral("您的流量已用完，请购买流量或续费");
    return std::nullopt;
}

SubscribeInfo SubscribeInfo::fromJson(const Json& object)
{
    const auto log = [](const QString& line) { logLine(u"SubscribeInfo", line); };
    SubscribeInfo info;
    // Text "1", the integer 1 and true all mean yes; anything else, such as "true" or 2, means no.
    const Json& allow = member(object, "allow_new_period");
    info.allowNewPeriod = (allow.is_string() && allow.get<std::string>() == "1")
        || (allow.is_number_integer() && allow.get<qint64>() == 1) || (allow.is_boolean() && allow.get<bool>());

    const Json& plan = member(object, "plan");
    // A reply without a plan is normal for an account that has none, so it is logged and not
    // raised as an error.
    if (!plan.is_object()) {
        log(QStringLiteral("没有套餐信息: plan=") + textForm(plan));
    } else {
        log(QStringLiteral("套餐原始数据: ") + toQString(plan.dump()));
        log(QStringLiteral("价格字段: month_price=%1, quarter_price=%2, year_price=%3")
                .arg(textForm(member(plan, "month_price")), textForm(member(plan, "quarter_price")),
                     textForm(member(plan, "year_price"))));
        // The plan is read into a local and moved into the result last, so a failure leaves
        // info.plan empty and the rest of the reply is still read.
        try {
            Plan read = Plan::fromJson(plan);
            log(QStringLiteral("解析后套餐: id=%1, name=%2, monthPrice=%3, availableCycles=%4个")
                    .arg(QString::number(read.id), read.name, orNullText(read.monthPrice),
                         QString::number(read.availablePeriods().size())));
            info.plan = std::move(read);
        } catch (const std::exception& error) {
            log(QStringLiteral("解析套餐信息失败: ") + QString::fromUtf8(error.what()));
            log(QStringLiteral("堆栈: ") + QString::fromUtf8(typeid(error).name()));
        }
    }
    info.subscribeUrl = text(object, "subscribe_url");
    return info;
}

UserSubscribe UserSubscribe::fromJson(const Json& object)
{
    UserSubscribe reply;
    // An error in the account part, such as a missing email, ends the whole read, whereas an
    // unreadable plan does not.
    reply.user = User::fromJson(object);
    reply.subscribe = SubscribeInfo::fromJson(object);
    return reply;
}

}  // namespace app
