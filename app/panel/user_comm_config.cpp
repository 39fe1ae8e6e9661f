/*
 * Converts between the panel's JSON settings and a UserCommConfig, with defaults for several
 * settings the panel leaves out. fromJson reads the members one at a time and leaves the
 * withdrawal minimum to readCommissionWithdrawLimit, which picks one of three keys and turns yuan
 * into cents. toJson writes under key names that fromJson reads, and toString gives a short text
 * of a few fields.
 */
#include "panel/user_comm_config.h"

namespace app {

using namespace PanelJson;

qint64 UserCommConfig::readCommissionWithdrawLimit(const Json& object)
{
    const Json* value = &member(object, "commission_withdraw_limit");
    // The first key that is not null wins, even with an unreadable value: "abc" under
    // "commission_withdraw_limit" gives 100 yuan, and the other two keys are not consulted.
    if (value->is_null())
        value = &member(object, "withdraw_min_amount");
    if (value->is_null())
        value = &member(object, "withdraw_limit");
    if (value->is_null())
        return 10000;
    // Stays in force for a value that is neither number nor string, such as true, which then gives
    // 10000 cents.
    double yuan = 100.0;
    if (value->is_number())
        yuan = value->get<double>();
    else if (value->is_string())
        yuan = parseDecimal(toQString(value->get<std::string>())).value_or(100.0);
    // Rounded because the product can fall just short: 0.29 * 100.0 is 28.999999999999996 as a
    // double, which truncation would make 28 cents.
    return roundHalfAway(yuan * 100.0);
}

UserCommConfig UserCommConfig::fromJson(const Json& object)
{
    requireObject(object, "comm config");
    UserCommConfig config;
    config.isTelegram = lenientFlag(member(object, "is_telegram"));
    config.telegramDiscussLink = text(object, "telegram_discuss_link");
    config.stripePk = text(object, "stripe_pk");
    config.withdrawMethods = textList(member(object, "withdraw_methods")).value_or(QStringList());
    config.withdrawClose = lenientFlag(member(object, "withdraw_close"));
    config.commissionWithdrawLimit = readCommissionWithdrawLimit(object);
    config.currency = text(object, "currency").value_or(QStringLiteral("CNY"));
    config.currencySymbol = text(object, "currency_symbol").value_or(QStringLiteral("¥"));
    config.commissionDistributionEnable = lenientFlag(member(object, "commission_distribution_enable"));
    // The levels stay optional, so that toJson can write null for one without a rate instead of 0.
    config.commissionDistributionL1 = lenientReal(member(object, "commission_distribution_l1"));
    config.commissionDistributionL2 = lenientReal(member(object, "commission_distribution_l2"));
    config.commissionDistributionL3 = lenientReal(member(object, "commission_distribution_l3"));
    return config;
}

Json UserCommConfig::toJson() const
{
    Json out = Json::object();
    out["is_telegram"] = isTelegram;
    out["telegram_discuss_link"] = orNull(telegramDiscussLink);
    out["stripe_pk"] = orNull(stripePk);
    out["withdraw_methods"] = textArray(withdrawMethods);
    out["withdraw_close"] = withdrawClose;
    out["currency"] = toStd(currency);
    out["currency_symbol"] = toStd(currencySymbol);
    out["commission_distribution_enable"] = commissionDistributionEnable;
    out["commission_distribution_l1"] = orNull(commissionDistributionL1);
    out["commission_distribution_l2"] = orNull(commissionDistributionL2);
    out["commission_distribution_l3"] = orNull(commissionDistributionL3);
    return out;
}

QString UserCommConfig::toString() const
{
    return QStringLiteral("UserCommConfig(isTelegram: %1, currency: %2%3, withdrawMethods: %4)")
        .arg(boolText(isTelegram), currency, currencySymbol, listText(withdrawMethods));
}

}  // namespace app
