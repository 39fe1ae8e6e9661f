/*
 * Feeds small JSON texts through parseJson into the section readers and compares the resulting
 * fields and, for several sections, the exact text that toJson().dump() gives back. Between them
 * the tests fix three outcomes for odd input: it is skipped, it falls back to a default, or it
 * throws ConfigReadError. Which one applies differs from field to field, so similar inputs can
 * have different results. The dump comparisons also fix key order and which unset fields are left
 * out. The tests share no state and can run in any order.
 */
#include "config/api_settings.h"
#include "config/app_config.h"
#include "config/features_config.h"
#include "config/panel_feature.h"
#include "config/panel_type.h"
#include "config/telegram_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace app;
using app::test::parseJson;

TEST(ApiSettings, UrlsFromTextAndList)
{
    const ApiSettings fromText =
        ApiSettings::fromJson(parseJson(R"({"urls": "https://a.example/ ,   , https://b.example//"})"));
    EXPECT_EQ(fromText.urls, QStringList({"https://a.example", "https://b.example"}));
    // ASSERT stops the test here on a wrong size, so the indexing below can't run past the end.
    ASSERT_EQ(fromText.urlItems.size(), 2);
    EXPECT_FALSE(fromText.urlItems[0].isSubscription);
    EXPECT_FALSE(fromText.urlItems[1].isSubscription);

    // Strings and objects may be mixed in one list. The number 5, the empty url and the object
    // without a url are skipped without an error, leaving two entries.
    const ApiSettings fromList = ApiSettings::fromJson(parseJson(
        R"({"urls": ["https://a.example", {"url": "https://b.example/", "isSubscription": true}, 5, {"url": ""}, {}]})"));
    EXPECT_EQ(fromList.urls, QStringList({"https://a.example", "https://b.example"}));
    ASSERT_EQ(fromList.urlItems.size(), 2);
    EXPECT_FALSE(fromList.urlItems[0].isSubscription);
    EXPECT_TRUE(fromList.urlItems[1].isSubscription);
    // Plain strings are written back as objects, and isSubscription appears only when true. The
    // prefix isn't written here because it was never given.
    EXPECT_EQ(fromList.toJson().dump(),
              R"({"urls":[{"url":"https://a.example"},{"url":"https://b.example","isSubscription":true}],"key":"","path":""})");

    // A list element keeps its blanks: only trailing "/" are removed.
    EXPECT_EQ(ApiSettings::fromJson(parseJson(R"({"urls": [" https://c.example/ "]})")).urls,
              QStringList({" https://c.example/ "}));
    // A value that is neither text nor a list counts as no urls instead of failing.
    EXPECT_TRUE(ApiSettings::fromJson(parseJson(R"({"urls": 7})")).urls.isEmpty());
}

TEST(ApiSettings, FailuresAndOtherFields)
{
    // A bare number in the urls list is skipped, but a wrong type inside a url object throws. So
    // does a root that is text or a list, while a null root gives the defaults.
    for (const char* bad : {R"("text")", R"([1])", R"({"urls": [{"url": 7}]})", R"({"urls": [{"url": "u", "isSubscription": 1}]})",
                            R"({"key": 1})", R"({"path": false})", R"({"subscriptionPrefix": []})"}) {
        EXPECT_THROW(ApiSettings::fromJson(parseJson(bad)), ConfigReadError) << bad;
    }
    const ApiSettings settings = ApiSettings::fromJson(parseJson(
        R"({"key": " k ", "path": "/p", "subscriptionPrefix": "", "subscriptionUrls": ["https://s.example//", "", 3]})"));
    // The key keeps its surrounding blanks, since trimming could change a credential.
    EXPECT_EQ(settings.key, QStringLiteral(" k "));
    EXPECT_EQ(settings.subscriptionUrls, QStringList({"https://s.example"}));
    // An empty prefix that was given explicitly is written, so it doesn't turn into the default
    // "/sub" on the next read.
    EXPECT_EQ(settings.toJson().dump(),
              R"({"urls":[],"key":" k ","path":"/p","subscriptionUrls":["https://s.example"],"subscriptionPrefix":""})");
    // Unlike urls, subscriptionUrls has no text form: a single string gives an empty list.
    EXPECT_TRUE(ApiSettings::fromJson(parseJson(R"({"subscriptionUrls": "https://s.example"})")).subscriptionUrls.isEmpty());
    EXPECT_EQ(ApiSettings::fromJson(Json()).subscriptionPrefix, QStringLiteral("/sub"));

    // A key that is set prints as five asterisks, whatever its length, and an empty key prints as
    // nothing.
    EXPECT_EQ(settings.toString(),
              QStringLiteral("ApiSettings(urls: [], key: *****, path: /p, subscriptionUrls: [https://s.example], subscriptionPrefix: )"));
    EXPECT_TRUE(ApiSettings().toString().contains(QStringLiteral("key: , path: ")));
}

TEST(PanelType, ConfigTexts)
{
    // Matching ignores case but not blanks, so " xboard" and "sspanel metron" fall back to
    // v2board, as do null and unknown names. Several spellings lead to one type, and each type has
    // a single written form.
    struct Case { const char* value; PanelType type; const char* written; };
    const Case cases[] = {
        {"null", PanelType::v2board, "v2board"},
        {R"("V2Board")", PanelType::v2board, "v2board"},
        {R"("unknown")", PanelType::v2board, "v2board"},
        {R"(" xboard")", PanelType::v2board, "v2board"},
        {R"("XBoard")", PanelType::xboard, "xboard"},
        {R"("quorrel")", PanelType::quorrel, "quorrel"},
        {R"("v2board_ruel")", PanelType::v2boardRuel, "v2board_ruel"},
        {R"("V2BoardRuel")", PanelType::v2boardRuel, "v2board_ruel"},
        {R"("SSPanel")", PanelType::sspanelMetron, "sspanelmetron"},
        {R"("sspanel-metron")", PanelType::sspanelMetron, "sspanelmetron"},
        {R"("sspanel_metron")", PanelType::sspanelMetron, "sspanelmetron"},
        {R"("SSPanelMetron")", PanelType::sspanelMetron, "sspanelmetron"},
        {R"("sspanel metron")", PanelType::v2board, "v2board"},
    };
    for (const Case& c : cases) {
        const PanelType type = panelTypeFromConfigValue(parseJson(c.value));
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(panelTypeJsonValue(type), QString::fromLatin1(c.written)) << c.value;
    }
    // Null falls back to v2board, but a boolean is an error.
    EXPECT_THROW(panelTypeFromConfigValue(Json(true)), ConfigReadError);
    EXPECT_EQ(toString(PanelType::sspanelMetron), QStringLiteral("PanelType.sspanelMetron"));
    EXPECT_EQ(toString(PanelFeature::commissionTransfer), QStringLiteral("PanelFeature.commissionTransfer"));
    // A written panel type reads back as itself.
    for (PanelType type : {PanelType::v2board, PanelType::v2boardRuel, PanelType::quorrel, PanelType::xboard, PanelType::sspanelMetron})
        EXPECT_EQ(panelTypeFromConfigValue(Json(panelTypeJsonValue(type).toStdString())), type);
}

TEST(FeaturesConfig, SwitchesShopAndDeposit)
{
    // redeemCode sets commissionTransfer when that key is absent, and the result is written under
    // commissionTransfer alone.
    const FeaturesConfig redeem = FeaturesConfig::fromJson(parseJson(R"({"redeemCode": true})"));
    EXPECT_EQ(redeem.commissionTransfer, std::optional<bool>(true));
    EXPECT_EQ(redeem.toJson().dump(),
              R"({"shop":{"resetTraffic":{"mode":"threshold","threshold":80}},"commissionTransfer":true})");
    // When both keys are present, commissionTransfer wins, even when it is false.
    EXPECT_EQ(FeaturesConfig::fromJson(parseJson(R"({"commissionTransfer": false, "redeemCode": true})")).commissionTransfer,
              std::optional<bool>(false));

    // A bare boolean for shop sets only its enable switch; the other shop settings keep their
    // defaults, such as the threshold of 80.
    const FeaturesConfig shopOff = FeaturesConfig::fromJson(parseJson(R"({"shop": false})"));
    EXPECT_EQ(shopOff.shop.enable, std::optional<bool>(false));
    EXPECT_EQ(shopOff.shop.resetTraffic.threshold, 80);
    EXPECT_FALSE(FeaturesConfig::fromJson(parseJson(R"({"shop": "x"})")).shop.enable.has_value());

    // Fractions are cut toward zero, so 20.9 becomes 20 and -3.7 becomes -3, not -4.
    const FeaturesConfig deposit = FeaturesConfig::fromJson(parseJson(R"({"depositAmounts": [10, 20.9, -3.7]})"));
    ASSERT_TRUE(deposit.depositAmounts.has_value());
    EXPECT_EQ(*deposit.depositAmounts, QList<qint64>({10, 20, -3}));
    // An empty list stays distinct from a missing one: the optional holds a value.
    const FeaturesConfig empty = FeaturesConfig::fromJson(parseJson(R"({"depositAmounts": []})"));
    ASSERT_TRUE(empty.depositAmounts.has_value());
    EXPECT_TRUE(empty.depositAmounts->isEmpty());

    // Any value but an object gives the default without failing.
    for (const char* value : {"null", "[]", R"("features")", "3"})
        EXPECT_FALSE(FeaturesConfig::fromJson(parseJson(value)).coupon.has_value()) << value;

    // A failure anywhere inside costs the whole section.
    for (const char* bad : {R"({"coupon": "true"})", R"({"perAppProxy": 1})", R"({"redeemCode": "x"})",
                            R"({"depositAmounts": ["10"]})", R"({"depositAmounts": 10})", R"({"shop": {"enable": "yes"}})",
                            R"({"shop": {"priorityKeywords": "a"}})", R"({"shop": {"resetTraffic": {"threshold": "90"}}})",
                            R"({"shop": {"resetTraffic": {"threshold": 80.0}}})", R"({"shop": {"resetTraffic": {"mode": 1}}})",
                            R"({"shop": {"periodicTip": 2}})"}) {
        // The threshold must be a JSON integer, so even 80.0 throws, although depositAmounts
        // accepts fractions.
        EXPECT_THROW(FeaturesConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    }
}

TEST(FeaturesConfig, ShopSettingsAndWrittenOrder)
{
    const FeaturesConfig features = FeaturesConfig::fromJson(parseJson(R"({
        "perAppProxy": false, "trafficDetail": true, "invite": true, "ticket": false, "deleteAccount": true,
        "autoRenewal": true, "newPeriod": false, "luckyCheckin": true, "checkin": true, "depositAmounts": [50],
        "couponFetch": true, "commissionTransfer": true, "giftcard": false, "coupon": true, "changePassword": true,
        "shop": {"enable": true, "surplusEnable": false, "showPeriodCategory": true, "priorityKeywords": ["年", 12],
                 "periodicTip": "周期", "onetimeTip": "一次", "resetTraffic": "always"}})"));
    // A number among the keywords is turned into text, here 12 into "12".
    EXPECT_EQ(features.shop.priorityKeywords, QStringList({"年", "12"}));
    // A resetTraffic that isn't an object is replaced by the defaults, so "always" isn't taken as
    // a mode.
    EXPECT_EQ(features.shop.resetTraffic.mode, QStringLiteral("threshold"));
    // The input lists its keys in another order, which shows that toJson follows its own fixed
    // order.
    EXPECT_EQ(features.toJson().dump(),
              R"({"shop":{"enable":true,"surplusEnable":false,"showPeriodCategory":true,"priorityKeywords":["年","12"],)"
              R"("periodicTip":"周期","onetimeTip":"一次","resetTraffic":{"mode":"threshold","threshold":80}},)"
              R"("coupon":true,"giftcard":false,"commissionTransfer":true,"couponFetch":true,"depositAmounts":[50],)"
              R"("checkin":true,"luckyCheckin":true,"newPeriod":false,"autoRenewal":true,"deleteAccount":true,"ticket":false,)"
              R"("invite":true,"trafficDetail":true,"changePassword":true,"perAppProxy":false})");

    const FeaturesConfig hidden = FeaturesConfig::fromJson(parseJson(R"({"shop": {"resetTraffic": {"mode": "hidden", "threshold": 95}}})"));
    EXPECT_EQ(hidden.shop.resetTraffic.mode, QStringLiteral("hidden"));
    EXPECT_EQ(hidden.shop.resetTraffic.threshold, 95);
}

TEST(TelegramConfig, ReadAndWrite)
{
    const TelegramConfig telegram =
        TelegramConfig::fromJson(parseJson(R"({"channelUrl": "https://t.me/c", "binding": true, "groupUrl": null})"));
    // Null reads as absent, and the key is then left out when writing.
    EXPECT_FALSE(telegram.groupUrl.has_value());
    EXPECT_EQ(telegram.toJson().dump(), R"({"channelUrl":"https://t.me/c","binding":true})");
    // A text root gives the defaults here, whereas ApiSettings throws for one.
    EXPECT_FALSE(TelegramConfig::fromJson(parseJson(R"("text")")).binding.has_value());
    EXPECT_THROW(TelegramConfig::fromJson(parseJson(R"({"groupUrl": 1})")), ConfigReadError);
}

TEST(TopLevelScalars, DelayReductionPercent)
{
    // The result is cut to a whole number and kept within 0 to 100. Text is trimmed and read as a
    // floating-point number, so "1e1" gives 10, while unreadable text and other types give 0. For
    // 1e300 the limit must be applied before converting to int, because an out-of-range conversion
    // is undefined.
    struct Case { const char* value; int expected; };
    const Case cases[] = {
        {"150", 100}, {"-5", 0}, {"12.9", 12}, {"-0.5", 0}, {R"(" 30 ")", 30}, {R"("12.7")", 12}, {R"("1e1")", 10},
        {R"("abc")", 0}, {R"("")", 0}, {"true", 0}, {"null", 0}, {"[]", 0}, {"{}", 0}, {"100", 100}, {"1e300", 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readDelayReductionPercent(parseJson(c.value)), c.expected) << c.value;
    // Text that parses to a non-finite number throws instead of being limited to 0 or 100; "1e999"
    // counts because it overflows to infinity.
    for (const char* notFinite : {R"("NaN")", R"("Infinity")", R"("-Infinity")", R"("1e999")"})
        EXPECT_THROW(readDelayReductionPercent(parseJson(notFinite)), ConfigReadError) << notFinite;
}

TEST(TopLevelScalars, SubscriptionParams)
{
    // Text is split at "&", its parts are trimmed, and parts without "=" are dropped.
    EXPECT_EQ(readSubscriptionParams(parseJson(R"("flag=clash& b=2 &novalue")")), QStringList({"flag=clash", "b=2"}));
    // List elements also need an "=", but keep their blanks.
    EXPECT_EQ(readSubscriptionParams(parseJson(R"([" a=1", "", "b", "c=3"])")), QStringList({" a=1", "c=3"}));
    // One element that isn't text fails the whole list, unlike urls, where a stray number is
    // skipped.
    EXPECT_THROW(readSubscriptionParams(parseJson(R"(["a=1", 2])")), ConfigReadError);
    EXPECT_THROW(readSubscriptionParams(parseJson(R"(["a=1", null])")), ConfigReadError);
    for (const char* nothing : {"null", R"("")", "5", "{}"})
        EXPECT_TRUE(readSubscriptionParams(parseJson(nothing)).isEmpty()) << nothing;

    // Written back unchanged.
    const AppConfig config = AppConfig::fromJson(parseJson(R"({"subscriptionParams": [" a=1", "c=3"]})")).config;
    EXPECT_EQ(config.toJson().at("subscriptionParams").dump(), R"([" a=1","c=3"])");
}
