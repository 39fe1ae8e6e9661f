/*
 * Builds the invitation summary from the panel's JSON, taking the statistics either as an object
 * with named fields or as a list read by position. InviteData::fromJson drives the other readers:
 * codes first, then the statistics, and last the top-level figures, because these fall back on the
 * statistics when they are missing.
 */
#include "panel/invite_data.h"

namespace app {

using namespace PanelJson;

InviteStat InviteStat::fromMap(const Json& object)
{
    requireObject(object, "invite stat");
    // availableCommission stays unset in this form; only the list form fills it.
    InviteStat stat;
    stat.registeredCount = integer(object, "registered_count");
    stat.totalCommission = integer(object, "total_commission");
    stat.pendingCommission = integer(object, "pending_commission");
    stat.commissionRate = integer(object, "commission_rate");
    integer(object, "valid_count");
    return stat;
}

InviteStat InviteStat::fromList(const Json& list)
{
    // A list that is too short or a null entry gives an unset field, while a value of another
    // type, a fraction included, throws. So [3, 1200] sets the registered count and the total and
    // leaves the other three unset.
    const auto at = [&](size_t index) -> std::optional<qint64> {
        if (!list.is_array() || index >= list.size())
            return std::nullopt;
        const Json& value = list.at(index);
        if (value.is_null())
            return std::nullopt;
        if (!value.is_number_integer())
            throw ModelReadError("invite stat entries must be integers");
        return value.get<qint64>();
    };
    return {at(0), at(1), at(2), at(3), at(4)};
}

InviteCode InviteCode::fromJson(const Json& object)
{
    requireObject(object, "invite code");
    InviteCode code;
    code.code = text(object, "code").value_or(QString());
    code.usedCount = integer(object, "used_count");
    // Tests for presence, not for value: a used_count of 0 is kept and "pv" is not consulted.
    if (!code.usedCount)
        code.usedCount = integer(object, "pv");
    for (const char* key : {"id", "limit", "created_at", "expired_at"})
        integer(object, key);
    return code;
}

InviteData InviteData::fromJson(const Json& object)
{
    requireObject(object, "invite data");
    InviteData data;
    const Json& codes = member(object, "codes");
    if (codes.is_array()) {
        for (const Json& element : codes)
            data.codes.append(InviteCode::fromJson(element));
    }
    const Json& stat = member(object, "stat");
    if (stat.is_array())
        data.stat = InviteStat::fromList(stat);
    else if (stat.is_object())
        data.stat = InviteStat::fromMap(stat);

    data.commissionRate = integer(object, "commission_rate").value_or(0);
    // A rate of 0 counts as missing here, unlike the optional figures below, where a top-level 0
    // is kept. With stat [3, 1200, 300, 10, 900] and no top-level figures, the rate becomes 10,
    // the invited count 3, the total 1200 and the available amount 900.
    if (data.commissionRate == 0 && data.stat)
        data.commissionRate = data.stat->commissionRate.value_or(0);
    data.invitedCount = integer(object, "invited_count");
    if (!data.invitedCount && data.stat)
        data.invitedCount = data.stat->registeredCount;
    data.totalCommission = integer(object, "total_commission");
    if (!data.totalCommission && data.stat)
        data.totalCommission = data.stat->totalCommission;
    data.availableCommission = integer(object, "available_commission");
    if (!data.availableCommission && data.stat)
        data.availableCommission = data.stat->availableCommission;
    return data;
}

}  // namespace app
