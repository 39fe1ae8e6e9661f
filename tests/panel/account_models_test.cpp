/*
 * Checks how the panel's JSON replies become User, Plan, SubscribeInfo, UserCommConfig and
 * PanelConfig values, and what those write back. Two kinds of reading run through the models:
 * lenient ones turn an unusable value into nothing or a default, strict ones throw ModelReadError.
 * Most checks are tables of a JSON text and the expected result, parsed anew for each row. Prices
 * and limits end up as whole cents, whether the reply gave cents or yuan. User tests fix the time
 * with a ManualClock because expiry depends on it, and subscription tests read the captured log
 * because a bad plan is reported there.
 */
#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "panel/format_bytes.h"
#include "panel/panel_config.h"
#include "panel/plan.h"
#include "panel/user.h"
#include "panel/user_comm_config.h"

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;

namespace {

// Text that is not valid JSON throws here and fails the test that passed it. The ordered JSON type
// keeps keys in the order written, which the writer checks rely on.
Json parse(const char* text)
{
    return Json::parse(text);
}

// ---- Lenient readings, one table for every kind of value the panels send ----

struct LenientCase {
    // JSON source, not the bare value: "\"1\"" is a string and "1" a number, and the readings
    // treat them differently.
    const char* value;
    std::optional<qint64> integer;
    std::optional<double> real;
    // The value taken as yuan, times 100, then rounded: 0.125 gives 12.5 and so 13 cents.
    std::optional<qint64> cents;
    // True for a non-zero integer, for true, and for the strings "1" and "true" in any case. Reals
    // such as 9.5 count as false.
    bool lenientFlag;
    // The narrow reading: true for the number 1 and for true itself, false for the string "1" and
    // for 5.
    bool flag;
};

TEST(PanelJsonTest, LenientReadingsOfStringsIntegersRealsAndNull)
{
    // Halves round away from zero, so 9.5 becomes 10 and -2.5 becomes -3. Numbers in strings are
    // read by the real and cents readings but not by the integer one: "990" in quotes has no
    // integer yet is worth 99000 cents. Booleans, null and arrays are no number for any of the
    // three.
    const LenientCase cases[] = {
        {"5", 5, 5.0, 500, true, false},
        {"1", 1, 1.0, 100, true, true},
        {"0", 0, 0.0, 0, false, false},
        {"-3", -3, -3.0, -300, true, false},
        {"9.5", 10, 9.5, 950, false, false},
        {"-2.5", -3, -2.5, -250, false, false},
        {"0.125", 0, 0.125, 13, false, false},
        {"\"990\"", std::nullopt, 990.0, 99000, false, false},
        {"\"9.9\"", std::nullopt, 9.9, 990, false, false},
        {"\"abc\"", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"\"1\"", std::nullopt, 1.0, 100, true, false},
        {"\"TRUE\"", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"\"yes\"", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"true", std::nullopt, std::nullopt, std::nullopt, true, true},
        {"false", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"null", std::nullopt, std::nullopt, std::nullopt, false, false},
        {"[1]", std::nullopt, std::nullopt, std::nullopt, false, false},
    };
    for (const LenientCase& c : cases) {
        SCOPED_TRACE(c.value);
        const Json value = parse(c.value);
        EXPECT_EQ(PanelJson::lenientInteger(value), c.integer);
        EXPECT_EQ(PanelJson::lenientReal(value), c.real);
        EXPECT_EQ(PanelJson::yuanToCents(value), c.cents);
        EXPECT_EQ(PanelJson::lenientFlag(value), c.lenientFlag);
        EXPECT_EQ(PanelJson::flag(value), c.flag);
    }
}

TEST(PanelJsonTest, StrictFieldsAcceptTheirKindOrNullAndRejectEverythingElse)
{
    // "r" is a whole number but is written as 5.0, which parses as a real, so the strict integer
    // reading refuses it.
    const Json object = parse(R"({"n": 5, "r": 5.0, "s": "5", "z": null})");
    EXPECT_EQ(PanelJson::integer(object, "n"), 5);
    EXPECT_EQ(PanelJson::integer(object, "z"), std::nullopt);
    // A missing key and a null read alike, as no value.
    EXPECT_EQ(PanelJson::integer(object, "absent"), std::nullopt);
    EXPECT_THROW(PanelJson::integer(object, "r"), ModelReadError);
    EXPECT_THROW(PanelJson::integer(object, "s"), ModelReadError);
    EXPECT_THROW(PanelJson::text(object, "n"), ModelReadError);
    // The required form does not take null as an answer, unlike the optional readings above.
    EXPECT_THROW(PanelJson::requiredText(object, "z"), ModelReadError);
}

TEST(FormatBytesTest, UnitsAndDecimals)
{
    // Whole amounts print without decimals and others with two, so 1536 bytes are "1.50 KB".
    // Negative counts show as zero. PB is the largest unit: three times 1024 to the sixth power
    // stays "3072 PB".
    const std::pair<qint64, const char*> cases[] = {
        {-5, "0 B"}, {0, "0 B"}, {1, "1 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1536, "1.50 KB"},
        {1024LL * 1024 * 1024 * 3 / 2, "1.50 GB"}, {1024LL * 1024 * 1024 * 1024, "1 TB"},
        {1024LL * 1024 * 1024 * 1024 * 1024 * 1024 * 3, "3072 PB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatBytes(bytes), QString::fromUtf8(text)) << bytes;
}

// ---- User ----

class UserTest : public ::testing::Test {
protected:
    User user(const char* json) { return User::fromJson(parse(json)); }
    // The current time for these tests. The expiry times in the tables are chosen around it:
    // 1799999999 is one second past, 1800000000 is now, 1900000000 is well ahead.
    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'800'000'000)};
};

TEST_F(UserTest, TrafficAndPlanDerivedValues)
{
    // What follows from quota, usage, plan and expiry together. No message means that nothing
    // stands in the way of the service.
    struct Case {
        const char* json;
        qint64 remaining;
        bool trafficLeft;
        bool validPlan;
        std::optional<QString> message;
    };
    // A quota of 0 means unlimited: the remaining traffic reads 0 while traffic is still left, so
    // the number alone cannot decide. Overuse stops at zero: 100 less 60 and 50 gives 0, not -10.
    // A plan id of 0 counts as no plan, like a missing one. Where a plan has expired and its
    // traffic is used up too, the expiry message wins.
    const Case cases[] = {
        // unlimited quota with traffic used
        {R"({"email":"a","transfer_enable":0,"u":5,"d":5,"plan_id":1})", 0, true, true, std::nullopt},
        // negative upload counts as 0
        {R"({"email":"a","transfer_enable":100,"u":-5,"plan_id":1})", 100, true, true, std::nullopt},
        {R"({"email":"a","transfer_enable":100,"u":60,"d":50,"plan_id":1})", 0, false, true,
         QStringLiteral("您的流量已用完，请购买流量或续费")},
        {R"({"email":"a","transfer_enable":100,"plan_id":0,"expired_at":1900000000})", 100, true, false,
         QStringLiteral("您还没有订阅套餐，请先购买套餐")},
        {R"({"email":"a","transfer_enable":100,"expired_at":1900000000})", 100, true, false,
         QStringLiteral("您还没有订阅套餐，请先购买套餐")},
        // expired_at 0 never expires
        {R"({"email":"a","transfer_enable":100,"plan_id":2,"expired_at":0})", 100, true, true, std::nullopt},
        // one second in the past: expired even with traffic used up
        {R"({"email":"a","transfer_enable":100,"u":100,"plan_id":2,"expired_at":1799999999})", 0, false, false,
         QStringLiteral("您的套餐已过期，请续费")},
        // the current second itself is not in the past
        {R"({"email":"a","transfer_enable":100,"plan_id":2,"expired_at":1800000000})", 100, true, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const User u = user(c.json);
        EXPECT_EQ(u.remainingTraffic(), c.remaining);
        EXPECT_EQ(u.hasTrafficLeft(), c.trafficLeft);
        EXPECT_EQ(u.hasValidPlan(), c.validPlan);
        EXPECT_EQ(u.isServiceActive(), c.validPlan && c.trafficLeft);
        EXPECT_EQ(u.statusMessage(), c.message);
    }
    // The negative upload is taken as 0 and does not lower the total.
    EXPECT_EQ(user(R"({"email":"a","u":-5,"transfer_enable":100})").usedTransfer(), 0);
}

TEST_F(UserTest, ReaderRulesAndWriter)
{
    // The address is the field a user cannot do without.
    EXPECT_THROW(user(R"({"id": 1})"), ModelReadError);
    EXPECT_THROW(user(R"({"email": "a", "u": "5"})"), ModelReadError);
    // A balance with a fraction is refused, not rounded.
    EXPECT_THROW(user(R"({"email": "a", "balance": 1.5})"), ModelReadError);
    // The narrow flag reading applies here, so the string "1" does not ban a user.
    EXPECT_FALSE(user(R"({"email":"a","banned":"1"})").banned);
    EXPECT_TRUE(user(R"({"email":"a","banned":1})").banned);
    EXPECT_TRUE(user(R"({"email":"a","remind_expire":true})").remindExpire);
    // avatar_url is a fallback, used when avatar is null; a given avatar wins, as the next check
    // shows.
    EXPECT_EQ(user(R"({"email":"a","avatar":null,"avatar_url":"a.png"})").avatar, QString("a.png"));
    EXPECT_EQ(user(R"({"email":"a","avatar":"b.png","avatar_url":"a.png"})").avatar, QString("b.png"));
    EXPECT_EQ(user(R"({"email":"a"})").transferEnable, 0);

    const User u = user(R"({"id":7,"email":"a@b.c","token":"secret-token","subscribe_url":"https://x/s?token=t",
                            "u":1536,"plan_id":3,"avatar_url":"a.png","is_admin":1})");
    const Json written = u.toJson();
    // Fields without a value are written as null and not left out, so the number of keys does not
    // depend on the reply.
    ASSERT_EQ(written.size(), 25u);
    EXPECT_EQ(written.begin().key(), "id");
    EXPECT_EQ(written["avatar"], "a.png");
    // The fallback was merged into "avatar" on reading, so the other key does not come back.
    EXPECT_FALSE(written.contains("avatar_url"));
    EXPECT_EQ(written["is_admin"], true);
    EXPECT_TRUE(written["d"].is_null());
    // What the writer produces must be readable by the strict reader and give the same JSON again.
    EXPECT_EQ(User::fromJson(written).toJson(), written);
    // The text form leaves out the token and the subscription address. The absent download counts
    // as 0, so the 1536 bytes of upload make "1.50 KB".
    EXPECT_EQ(u.toString(), QStringLiteral("User(id: 7, email: a@b.c, planId: 3, usedTransfer: 1.50 KB)"));
    EXPECT_FALSE(u.toString().contains("secret-token"));
}

// ---- Plan ----

TEST(PlanTest, PricesFromTopLevelOrPricesObject)
{
    struct Case {
        const char* json;
        std::optional<qint64> month;
    };
    // Top-level prices are cents and those inside "prices" are yuan: 9.5 at the top rounds to 10,
    // while "9.9" inside becomes 990. A top-level price given as a string is not read, so the
    // value inside "prices" is used if there is one. Where both can be read, the top level wins:
    // 1500, not 1200.
    const Case cases[] = {
        {R"({"id":1,"name":"p","month_price":null,"prices":{"monthly":"9.9"}})", 990},
        {R"({"id":1,"name":"p","month_price":9.5})", 10},
        {R"({"id":1,"name":"p","month_price":"990"})", std::nullopt},
        {R"({"id":1,"name":"p","month_price":"990","prices":{"monthly":12}})", 1200},
        {R"({"id":1,"name":"p","month_price":1500,"prices":{"monthly":12}})", 1500},
        {R"({"id":1,"name":"p","prices":null})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plan::fromJson(parse(c.json)).monthPrice, c.month) << c.json;
    // Null is accepted in place of the prices object, but another type such as an array is an
    // error.
    EXPECT_THROW(Plan::fromJson(parse(R"({"id":1,"name":"p","prices":[1]})")), ModelReadError);
    EXPECT_THROW(Plan::fromJson(parse(R"({"name":"p"})")), ModelReadError);
    EXPECT_THROW(Plan::fromJson(parse(R"({"id":1})")), ModelReadError);
    // The quota is read leniently, so a string is no number here and leaves 0 without an error.
    EXPECT_EQ(Plan::fromJson(parse(R"({"id":1,"name":"p","transfer_enable":"100","group_id":2.4})")).transferEnable, 0);
    EXPECT_EQ(Plan::fromJson(parse(R"({"id":1,"name":"p","group_id":2.5})")).groupId, 3);
}

TEST(PlanTest, ShowFlagAndPlanList)
{
    // A plan is hidden by a numeric zero or by false. The string "0", null and a missing key leave
    // it shown.
    const std::pair<const char*, bool> shows[] = {
        {"0", false}, {"false", false}, {"0.0", false}, {"\"0\"", true}, {"null", true}, {"1", true}, {"true", true},
    };
    for (const auto& [value, shown] : shows) {
        const Json plan = parse((std::string(R"({"id":1,"name":"p","show":)") + value + "}").c_str());
        EXPECT_EQ(Plan::fromJson(plan).show, shown) << value;
    }
    EXPECT_TRUE(Plan::fromJson(parse(R"({"id":1,"name":"p"})")).show);

    // Plans that are not shown are dropped from the list and the rest keep their order. The third
    // stays because its "0" is a string.
    const QList<Plan> plans = Plan::listFromJson(parse(
        R"([{"id":1,"name":"a"},{"id":2,"name":"b","show":0},{"id":3,"name":"c","show":"0"}])"));
    ASSERT_EQ(plans.size(), 2);
    EXPECT_EQ(plans[0].id, 1);
    EXPECT_EQ(plans[1].id, 3);
    // A reply that is not an array gives an empty list, whereas an array with one bad entry fails
    // as a whole.
    EXPECT_TRUE(Plan::listFromJson(parse(R"({"id":1,"name":"a"})")).isEmpty());
    EXPECT_THROW(Plan::listFromJson(parse(R"([{"id":1,"name":"a"}, 5])")), ModelReadError);
}

TEST(PlanTest, PeriodsLowestPriceTransferAndWriter)
{
    // A price of 0 means that the period is not on offer, so the quarter is missing below. The
    // reset price is no period either; otherwise the lowest price would be 500 and not 6800.
    const Plan plan = Plan::fromJson(parse(R"({"id":4,"name":"尊享","month_price":6800,"quarter_price":0,
        "year_price":68000,"onetime_price":99900,"reset_price":500,"transfer_enable":2048,"show":1})"));
    const QList<PlanPeriod> periods = plan.availablePeriods();
    ASSERT_EQ(periods.size(), 3);
    EXPECT_EQ(periods[0].key, "month_price");
    EXPECT_EQ(periods[0].label, QStringLiteral("月付"));
    EXPECT_EQ(periods[1].label, QStringLiteral("年付"));
    EXPECT_EQ(periods[2].key, "onetime_price");
    EXPECT_EQ(periods[2].label, QStringLiteral("一次性"));
    EXPECT_EQ(plan.lowestPrice(), 6800);
    // The quota is counted in GB and shown in TB once large enough: 2048 / 1024 gives 2.0. The 100
    // below stays in GB.
    EXPECT_EQ(plan.transfer(), QStringLiteral("2.0 TB"));
    EXPECT_EQ(plan.toString(), QStringLiteral("Plan(id: 4, name: 尊享, lowestPrice: 6800, transfer: 2.0 TB)"));

    const Plan resetOnly = Plan::fromJson(parse(R"({"id":1,"name":"r","month_price":0,"reset_price":500,
        "transfer_enable":100})"));
    EXPECT_TRUE(resetOnly.availablePeriods().isEmpty());
    EXPECT_EQ(resetOnly.lowestPrice(), std::nullopt);
    EXPECT_EQ(resetOnly.transfer(), QStringLiteral("100 GB"));
    EXPECT_EQ(resetOnly.toString(), QStringLiteral("Plan(id: 1, name: r, lowestPrice: null, transfer: 100 GB)"));

    // The 25.00 yuan inside "prices" are written back as 2500 at the top level, where they are
    // read as cents, so reading the result again does not multiply them a second time.
    const Json written = Plan::fromJson(parse(R"({"id":2,"name":"s","prices":{"monthly":"25.00"},"show":"0"})")).toJson();
    ASSERT_EQ(written.size(), 18u);
    EXPECT_EQ(written["month_price"], 2500);
    EXPECT_EQ(written["show"], true);
    EXPECT_FALSE(written.contains("prices"));
    EXPECT_EQ(Plan::fromJson(written).toJson(), written);
}

// ---- Subscription reply ----

TEST(SubscribeInfoTest, PlanIsOptionalAndLogged)
{
    LogCapture log;
    const SubscribeInfo none = SubscribeInfo::fromJson(parse(R"({"plan":[],"subscribe_url":"https://s"})"));
    EXPECT_FALSE(none.plan);
    EXPECT_EQ(none.subscribeUrl, QString("https://s"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscribeInfo] 没有套餐信息: plan=[]")));

    const SubscribeInfo text = SubscribeInfo::fromJson(parse(R"({"plan":"x"})"));
    EXPECT_FALSE(text.plan);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscribeInfo] 没有套餐信息: plan=x")));

    const SubscribeInfo broken = SubscribeInfo::fromJson(parse(R"({"plan":{"name":"no id"}})"));
    EXPECT_FALSE(broken.plan);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscribeInfo] 解析套餐信息失败: ")));

    // Two of the three logged prices are set, which gives the 2 available cycles in the second
    // line.
    const SubscribeInfo good = SubscribeInfo::fromJson(
        parse(R"({"plan":{"id":1,"name":"轻量","month_price":1500,"year_price":15000},"allow_new_period":"1"})"));
    ASSERT_TRUE(good.plan);
    EXPECT_TRUE(good.allowNewPeriod);
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscribeInfo] 价格字段: month_price=1500, quarter_price=null, year_price=15000")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SubscribeInfo] 解析后套餐: id=1, name=轻量, monthPrice=1500, availableCycles=2个")));

    // Tolerance ends at the plan: a subscription address of the wrong type still throws.
    EXPECT_THROW(SubscribeInfo::fromJson(parse(R"({"subscribe_url": 5})")), ModelReadError);

    // This flag follows a rule of its own: the string "1" is accepted, unlike in the narrow
    // reading, and the string "true" is not, unlike in the lenient one.
    const std::pair<const char*, bool> allow[] = {
        {"\"true\"", false}, {"\"1\"", true}, {"1", true}, {"true", true}, {"0", false}, {"null", false},
    };
    for (const auto& [value, allowed] : allow) {
        const Json object = parse((std::string(R"({"allow_new_period":)") + value + "}").c_str());
        EXPECT_EQ(SubscribeInfo::fromJson(object).allowNewPeriod, allowed) << value;
    }

    // User and subscription are read from the same object, so both hold the address.
    const UserSubscribe both = UserSubscribe::fromJson(parse(R"({"email":"a@b.c","plan_id":1,"plan":null,
        "subscribe_url":"https://s"})"));
    EXPECT_EQ(both.user.email, "a@b.c");
    EXPECT_EQ(both.user.subscribeUrl, QString("https://s"));
    EXPECT_EQ(both.subscribe.subscribeUrl, QString("https://s"));
}

// ---- Settings of the user and of the panel ----

TEST(UserCommConfigTest, WithdrawalMinimumAndFlags)
{
    // The limit is given in yuan and kept in cents, with 10000 as the default. A null under the
    // first key lets withdraw_min_amount count, so 0.5 gives 50, and a usable first key beats
    // withdraw_limit: 1250, not 100. Text that is no number, or an array, falls back to the
    // default without an error.
    const std::pair<const char*, qint64> limits[] = {
        {R"({})", 10000},
        {R"({"withdraw_limit":50})", 5000},
        {R"({"commission_withdraw_limit":"abc"})", 10000},
        {R"({"commission_withdraw_limit":null,"withdraw_min_amount":0.5})", 50},
        {R"({"commission_withdraw_limit":"12.5","withdraw_limit":1})", 1250},
        {R"({"withdraw_min_amount":[1]})", 10000},
    };
    for (const auto& [json, cents] : limits)
        EXPECT_EQ(UserCommConfig::fromJson(parse(json)).commissionWithdrawLimit, cents) << json;

    EXPECT_TRUE(UserCommConfig::fromJson(parse(R"({"is_telegram":"TRUE"})")).isTelegram);
    EXPECT_FALSE(UserCommConfig::fromJson(parse(R"({"is_telegram":"yes"})")).isTelegram);
    // The lenient flag reading applies here, so a number other than 1 also turns it on.
    EXPECT_TRUE(UserCommConfig::fromJson(parse(R"({"is_telegram":2})")).isTelegram);

    const UserCommConfig config = UserCommConfig::fromJson(
        parse(R"({"withdraw_methods":["支付宝",5],"commission_distribution_l1":"10.5","currency":"USD",
                  "currency_symbol":"$"})"));
    // Entries that are not strings are kept as their text, so the number 5 becomes "5".
    EXPECT_EQ(config.withdrawMethods, QStringList({QStringLiteral("支付宝"), QStringLiteral("5")}));
    EXPECT_EQ(config.commissionDistributionL1, 10.5);
    EXPECT_EQ(config.toString(), QStringLiteral("UserCommConfig(isTelegram: false, currency: USD$, withdrawMethods: [支付宝, 5])"));
    const Json written = config.toJson();
    EXPECT_EQ(written.size(), 11u);
    // The limit is not written under the key it is read from, so this JSON does not carry it
    // there.
    EXPECT_FALSE(written.contains("commission_withdraw_limit"));

    const UserCommConfig defaults = UserCommConfig::defaults();
    EXPECT_FALSE(defaults.isTelegram);
    EXPECT_EQ(defaults.commissionWithdrawLimit, 10000);
    EXPECT_EQ(defaults.currency, "CNY");
    EXPECT_EQ(defaults.currencySymbol, QStringLiteral("¥"));
    // Unlike the limits, the currency is strict: a number in its place throws.
    EXPECT_THROW(UserCommConfig::fromJson(parse(R"({"currency":1})")), ModelReadError);
}

TEST(PanelConfigTest, RegistrationSwitchesAndWhitelist)
{
    // Registration stays open unless the panel sends the number 0. Neither false nor the string
    // "0" closes it, which differs from the show flag of a plan, where false does hide.
    EXPECT_TRUE(PanelConfig::fromJson(parse(R"({"is_register":false})")).isRegister);
    EXPECT_TRUE(PanelConfig::fromJson(parse(R"({"is_register":"0"})")).isRegister);
    EXPECT_TRUE(PanelConfig::fromJson(parse(R"({})")).isRegister);
    EXPECT_FALSE(PanelConfig::fromJson(parse(R"({"is_register":0})")).isRegister);

    const PanelConfig listed = PanelConfig::fromJson(parse(R"({"email_whitelist_suffix":["QQ.com","gmail.com"],
        "is_email_verify":"1","app_name":"演示"})"));
    // Suffixes are put in lower case on reading, and written back that way further down.
    EXPECT_EQ(listed.emailWhitelist, QStringList({"qq.com", "gmail.com"}));
    EXPECT_TRUE(listed.hasEmailWhitelist());
    EXPECT_TRUE(listed.isEmailVerify);
    EXPECT_EQ(listed.toString(), QStringLiteral("PanelConfig(isEmailVerify: true, isInviteForce: false, isRecaptcha: "
                                                "false, isRegister: true, appName: 演示, emailWhitelist: 2 items)"));

    // A 0 in place of the list means that there is no whitelist, and the writer uses the same 0
    // for an empty one, so the reply's own form is kept.
    const PanelConfig none = PanelConfig::fromJson(parse(R"({"email_whitelist_suffix":0})"));
    EXPECT_FALSE(none.hasEmailWhitelist());
    const Json written = none.toJson();
    EXPECT_EQ(written.size(), 11u);
    EXPECT_EQ(written["email_whitelist_suffix"], 0);
    EXPECT_EQ(listed.toJson()["email_whitelist_suffix"], Json::parse(R"(["qq.com","gmail.com"])"));
    EXPECT_THROW(PanelConfig::fromJson(parse(R"({"app_name":1})")), ModelReadError);
}

}  // namespace
