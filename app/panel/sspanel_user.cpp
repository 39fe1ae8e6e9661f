/*
 * Reads user, invitation and traffic-log JSON into structs and maps the user onto the
 * panel-independent User record. The user reader works on two levels: the account fields sit in
 * "user", while "gravatar" and "subInfo" are its siblings in the outer object. Conversion to User
 * then uses the filled struct alone, without going back to the JSON.
 */
#include "panel/sspanel_user.h"

#include "panel/panel_json.h"
#include "panel/sspanel_json.h"

namespace app {

using namespace SSPanelJson;

SSPanelSubInfo SSPanelSubInfo::fromJson(const Json& object)
{
    SSPanelSubInfo info;
    // "link" wins whenever it is present, even if empty; only a missing one falls back to "clash",
    // and then to an empty text.
    const std::optional<QString> link = strictText(object, "link");
    info.clash = strictText(object, "clash");
    strictText(object, "surge");
    info.link = link ? *link : info.clash.value_or(QString());
    return info;
}

SSPanelUser SSPanelUser::fromJson(const Json& info)
{
    if (!info.is_object())
        throw ModelReadError("Missing user field in response");
    // A wrong outer value and an absent "user" end in the same error text, so callers can't tell
    // them apart by message.
    const Json* userObject = strictObject(info, "user");
    if (!userObject)
        throw ModelReadError("Missing user field in response");
    const Json& user = *userObject;
    SSPanelUser result;
    result.id = lenientInt(member(user, "id"), true);
    result.email = strictText(user, "email").value_or(QString());
    result.userName = strictText(user, "user_name");
    result.userClass = lenientInt(member(user, "class"), true);
    result.classExpire = strictText(user, "class_expire");
    result.money = lenientReal(member(user, "money"));
    result.transferEnable = lenientInt(member(user, "transfer_enable"), true);
    result.u = lenientInt(member(user, "u"), true);
    result.d = lenientInt(member(user, "d"), true);
    result.uuid = strictText(user, "uuid");
    result.telegramId = strictInt(user, "telegram_id");
    result.isAbleToCheckin = strictBool(user, "isAbleToCheckin").value_or(false);
    // The values are dropped; the strict reads still matter because a mistyped member makes them
    // throw.
    for (const char* key : {"plan", "expire_in", "passwd", "invite_code"})
        strictText(user, key);
    strictInt(user, "ref_by");
    result.gravatar = strictText(info, "gravatar");
    // Without this object subInfo stays unset, which toUser relies on to leave the subscription
    // address alone.
    if (const Json* sub = strictObject(info, "subInfo"))
        result.subInfo = SSPanelSubInfo::fromJson(*sub);
    return result;
}

User SSPanelUser::toUser() const
{
    User user;
    user.id = id;
    user.email = email;
    user.uuid = uuid;
    user.transferEnable = transferEnable;
    user.u = u;
    user.d = d;
    user.telegramId = telegramId;
    // Class 0 or below means no plan here: class 2 gives planId 2, while class 0 leaves planId as
    // a new User has it.
    if (userClass >= 1)
        user.planId = userClass;
    if (classExpire)
        user.expiredAt = parseDateTime(*classExpire);
    if (subInfo)
        user.subscribeUrl = subInfo->link;
    // The panel's amount is in yuan and the common record's in cents, so 12.5 becomes 1250.
    user.balance = centsOf(money);
    user.username = userName;
    user.avatar = gravatar;
    return user;
}

SSPanelInviteInfo SSPanelInviteInfo::fromJson(const Json& object)
{
    SSPanelInviteInfo info;
    const Json& code = member(object, "code");
    // The code is nested one level down: {"code": {"code": "AB12"}} gives "AB12". A bare text or
    // another type in either place leaves it unset instead of failing.
    if (code.is_object()) {
        const Json& inner = member(code, "code");
        if (inner.is_string())
            info.code = QString::fromStdString(inner.get<std::string>());
    }
    info.inviteNum = lenientInt(member(object, "invite_num"), true);
    info.inviteGift = lenientInt(member(object, "invite_gift"), true);
    info.inviteGetMoney = lenientInt(member(object, "invite_get_money"), true);
    info.codePayback = lenientInt(member(object, "code_payback"), true);
    info.paybacksSum = lenientReal(member(object, "paybacks_sum"));
    // The payback list is read for its shape only; nothing of it is shown.
    const Json& paybacks = member(member(object, "paybacks"), "data");
    if (paybacks.is_array()) {
        for (const Json& item : paybacks) {
            if (item.is_object())
                strictText(item, "user_name");
        }
    }
    return info;
}

SSPanelTrafficLog SSPanelTrafficLog::fromJson(const Json& object)
{
    if (!object.is_object())
        throw ModelReadError("traffic log row is not an object");
    SSPanelTrafficLog row;
    row.nodeName = strictText(object, "node_name").value_or(QString());
    // Traffic is kept as text with its unit, so a missing value becomes "0B" and not a number.
    row.traffic = strictText(object, "traffic").value_or(QStringLiteral("0B"));
    row.logTime = strictInt(object, "log_time").value_or(0);
    strictInt(object, "id");
    strictInt(object, "node_id");
    strictReal(object, "rate");
    return row;
}

}  // namespace app
