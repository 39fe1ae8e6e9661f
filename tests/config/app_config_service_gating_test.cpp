// Feature gating by panel type and configuration switch, and the accessors of single settings.

#include "app_config_service_fixture.h"
#include "config/panel_feature_table.h"

using namespace app;
using namespace app::test;

namespace {

// The feature loops below walk this list, so an enumerator left out of it goes unchecked there.
// The quorrel row of the first test names the same fourteen features, which makes that type the
// one to use when only the switches should decide.
constexpr PanelFeature kAllFeatures[] = {
    PanelFeature::coupon,         PanelFeature::couponFetch,   PanelFeature::giftcard,
    PanelFeature::deposit,        PanelFeature::commissionTransfer, PanelFeature::checkin,
    PanelFeature::luckyCheckin,   PanelFeature::newPeriod,     PanelFeature::deleteAccount,
    PanelFeature::autoRenewal,    PanelFeature::telegramBinding, PanelFeature::ticket,
    PanelFeature::invite,         PanelFeature::changePassword,
};

}  // namespace

// Loads each document as the configuration in force: init the first time, a forced refresh after.
class ConfigGatingTest : public ConfigServiceTest {
public:
    // Init also starts a silent refresh that is not awaited here. It may still be running when the
    // next document is loaded, so callers check what is in force right after this call returns.
    void loadDocument(const Json& document)
    {
        // The route has to be in place first, because the awaited call below is what fetches the
        // document.
        serveDocument(document);
        // A second init is skipped by a service that is already initialized, so a test that loads
        // several documents would keep the first one without the refresh branch.
        if (!service().initialized())
            awaitTask(service().init());
        else
            awaitTask(service().refreshConfig());
    }
};

// What each panel type offers, with every switch in its "on" position.
TEST_F(ConfigGatingTest, EachPanelTypeOffersItsFeaturesWhenTheSwitchesAllowThem)
{
    // A feature of kAllFeatures that is not in the offered list is expected to be off for that
    // panel type.
    struct Row {
        const char* panelType;
        std::vector<PanelFeature> offered;
    };
    using enum PanelFeature;
    // A false answer in this table comes from the panel type and not from a switch: the document
    // loaded for xboard does carry deposit amounts, yet deposit is expected to be off there.
    const Row rows[] = {
        {"v2board", {coupon, commissionTransfer, ticket, invite, changePassword}},
        {"v2board_ruel", {coupon, giftcard, deposit, commissionTransfer, newPeriod, autoRenewal, telegramBinding, ticket,
                          invite, changePassword}},
        {"quorrel", {coupon, couponFetch, giftcard, deposit, commissionTransfer, checkin, luckyCheckin, newPeriod,
                     deleteAccount, autoRenewal, telegramBinding, ticket, invite, changePassword}},
        {"xboard", {coupon, giftcard, commissionTransfer, telegramBinding, ticket, invite, changePassword}},
        {"sspanel", {coupon, deposit, checkin, ticket, invite, changePassword}},
    };
    for (const Row& row : rows) {
        // Commission transfer and deposit are off unless the document asks for them, so both are
        // given here; the other switches are left out and count as on. In this notation {10, 50}
        // becomes a JSON array, while the pairs that begin with a string become object members.
        loadDocument({{"panelType", row.panelType},
                      {"features", {{"commissionTransfer", true}, {"depositAmounts", {10, 50}}}}});
        for (PanelFeature feature : kAllFeatures) {
            // The comparison works in both directions: a feature that is offered without being
            // listed fails just like a listed one that is missing.
            const bool offered = std::find(row.offered.begin(), row.offered.end(), feature) != row.offered.end();
            EXPECT_EQ(AppConfigService::isFeatureEnabled(feature), offered)
                << row.panelType << " " << panelFeatureName(feature).toStdString();
        }
    }
}

// The switch column: a missing switch counts as on, except commission transfer (needs true) and
// deposit (needs amounts); the Telegram binding lives in the "telegram" section.
TEST_F(ConfigGatingTest, SwitchesTurnOfferedFeaturesOnAndOff)
{
    // The document is kept as text so that a failing case can print exactly what was loaded.
    struct Case {
        const char* document;
        PanelFeature feature;
        bool enabled;
    };
    using enum PanelFeature;
    // A switch can take a feature away but cannot add one: xboard with checkin set to true still
    // has no check-in. The redeemCode key stands in for commissionTransfer only while that key is
    // absent, so redeemCode alone gives true, but next to an explicit commissionTransfer of false
    // the answer is false. An empty deposit list counts the same as a missing one.
    const Case cases[] = {
        {R"({"panelType": "xboard", "features": {"checkin": true}})", checkin, false},
        {R"({"panelType": "xboard", "features": {"checkin": true}})", giftcard, true},
        {R"({"panelType": "v2board"})", commissionTransfer, false},
        {R"({"panelType": "v2board", "features": {"commissionTransfer": true}})", commissionTransfer, true},
        {R"({"panelType": "v2board", "features": {"redeemCode": true}})", commissionTransfer, true},
        {R"({"panelType": "v2board", "features": {"commissionTransfer": false, "redeemCode": true}})",
         commissionTransfer, false},
        {R"({"panelType": "sspanel", "features": {"depositAmounts": []}})", deposit, false},
        {R"({"panelType": "sspanel"})", deposit, false},
        {R"({"panelType": "sspanel", "features": {"depositAmounts": [10, 50]}})", deposit, true},
        {R"({"panelType": "xboard", "telegram": {"binding": false}})", telegramBinding, false},
        {R"({"panelType": "xboard"})", telegramBinding, true},
        {R"({"panelType": "quorrel", "features": {"ticket": false}})", ticket, false},
        {R"({"panelType": "quorrel", "features": {"coupon": false}})", coupon, false},
        {R"({"panelType": "quorrel", "features": {"couponFetch": false}})", couponFetch, false},
        {R"({"panelType": "quorrel", "features": {"luckyCheckin": false}})", luckyCheckin, false},
        {R"({"panelType": "quorrel", "features": {"deleteAccount": false}})", deleteAccount, false},
        {R"({"panelType": "v2board_ruel", "features": {"newPeriod": false}})", newPeriod, false},
        {R"({"panelType": "v2board_ruel", "features": {"autoRenewal": false}})", autoRenewal, false},
        {R"({"panelType": "v2board", "features": {"invite": false}})", invite, false},
        {R"({"panelType": "v2board", "features": {"changePassword": false}})", changePassword, false},
        // The top-level switches take no part in the gate.
        {R"({"panelType": "quorrel", "enableCheckin": false, "enableCoupon": false})", checkin, true},
        {R"({"panelType": "quorrel", "enableCheckin": false, "enableCoupon": false})", coupon, true},
    };
    // The cases share one service, so the first goes through init and the later ones through a
    // forced refresh. A case must therefore not depend on a section left behind by an earlier one.
    for (const Case& c : cases) {
        loadDocument(Json::parse(c.document));
        EXPECT_EQ(AppConfigService::isFeatureEnabled(c.feature), c.enabled)
            << c.document << " " << panelFeatureName(c.feature).toStdString();
    }
}

// Quorrel offers the whole list, so the switches alone decide here: one is off by its explicit
// false and two are off because their keys are missing, which leaves eleven of fourteen on.
TEST_F(ConfigGatingTest, QuorrelWithTicketOffHasEveryOtherFeatureWhoseSwitchIsAbsent)
{
    loadDocument(Json::parse(R"({"panelType": "quorrel", "features": {"ticket": false}})"));
    for (PanelFeature feature : kAllFeatures) {
        // Ticket is the explicit false; commission transfer and deposit are the two features for
        // which a missing key means off.
        const bool expected = feature != PanelFeature::ticket && feature != PanelFeature::commissionTransfer &&
                              feature != PanelFeature::deposit;
        EXPECT_EQ(AppConfigService::isFeatureEnabled(feature), expected) << panelFeatureName(feature).toStdString();
    }
}

// No document may be loaded in this test, since the default answers and the log lines exist only
// before init.
TEST_F(ConfigGatingTest, BeforeLoadingTheGateAndTheAccessorsAnswerWithTheDefaultAndSaySo)
{
    // The capture has to exist before the first read, as the counts below include it.
    LogCapture log;
    EXPECT_TRUE(AppConfigService::isFeatureEnabled(PanelFeature::coupon));
    // The default panel type is v2board, which offers coupons but no gift cards; the two answers
    // differ for that reason alone.
    EXPECT_FALSE(AppConfigService::isFeatureEnabled(PanelFeature::giftcard));
    EXPECT_EQ(log.count(QStringLiteral("[AppConfigService] Config not initialized, returning defaults.")), 2);

    EXPECT_EQ(service().panelType(), PanelType::v2board);
    EXPECT_TRUE(service().isShopEnabled());
    EXPECT_TRUE(service().isTrafficDetailEnabled());
    EXPECT_FALSE(service().isCustomerServiceConfigured());
    EXPECT_FALSE(service().isFakaEnabled());
    // The base URL has a built-in value even though the feature itself is off, while the agent id
    // has none.
    EXPECT_EQ(service().fakaBaseUrl(), FakaConfig::builtinBaseUrl());
    EXPECT_FALSE(service().fakaAgentId());
    EXPECT_TRUE(AppConfigService::depositAmounts().isEmpty());
    EXPECT_FALSE(AppConfigService::preProxyConfig().enabled);
    EXPECT_EQ(service().apiSettings().subscriptionPrefix, QStringLiteral("/sub"));
    EXPECT_EQ(service().apiUrls(), QStringList{AppConfig::placeholderApiUrl()});
    EXPECT_EQ(service().delayReductionPercent(), 0);
    EXPECT_FALSE(service().hasInviteUrls());
    EXPECT_TRUE(service().noticesConfig().fetchFromPanel);
    // Two gate calls and the fourteen reads since then make sixteen lines, one for each read. A
    // read added to this test raises the number, and so does an accessor that starts to consult
    // the configuration twice.
    EXPECT_EQ(log.count(QStringLiteral("Config not initialized, returning defaults.")), 16);
}

// Plain v2board answers no to all four questions, and v2boardRuel answers yes only to the combined
// one.
TEST_F(ConfigGatingTest, PanelTypeQuestions)
{
    struct Case {
        const char* panelType;
        PanelType type;
        bool sspanel, quorrel, quorrelOrRuel, xboard;
    };
    // The spellings differ on purpose from those in the first test: "v2boardRuel" and
    // "v2board_ruel" name the same type, and "Quorrel" is accepted with a capital letter.
    const Case cases[] = {
        {"v2board", PanelType::v2board, false, false, false, false},
        {"v2boardRuel", PanelType::v2boardRuel, false, false, true, false},
        {"Quorrel", PanelType::quorrel, false, true, true, false},
        {"xboard", PanelType::xboard, false, false, false, true},
        {"sspanel_metron", PanelType::sspanelMetron, true, false, false, false},
    };
    for (const Case& c : cases) {
        loadDocument({{"panelType", c.panelType}});
        EXPECT_EQ(service().panelType(), c.type) << c.panelType;
        EXPECT_EQ(service().isSSPanelMetron(), c.sspanel) << c.panelType;
        EXPECT_EQ(service().isQuorrel(), c.quorrel) << c.panelType;
        EXPECT_EQ(service().isQuorrelOrV2boardRuel(), c.quorrelOrRuel) << c.panelType;
        EXPECT_EQ(service().isXboard(), c.xboard) << c.panelType;
    }
}

TEST_F(ConfigGatingTest, InviteTargetsAddConfiguredWebsitesAfterTheEntriesWithoutRepeats)
{
    // The first entry loses its trailing slash and the empty one is dropped. Website A then
    // repeats the first target and is left out, B is added, C says no, and D does not say that it
    // is an invite URL, which counts as no. Two targets remain.
    loadDocument(Json::parse(R"({
        "inviteUrls": [{"url": "https://a.example/"}, {"url": ""}],
        "officialWebsites": [
            {"name": "A", "url": "https://a.example", "isInviteUrl": true},
            {"name": "B", "url": "https://b.example/", "isInviteUrl": true, "registerPath": "/reg", "param": "ref"},
            {"name": "C", "url": "https://c.example", "isInviteUrl": false, "showInMenu": false},
            {"name": "D", "url": "https://d.example", "showInMenu": true}
        ]})"));
    const QList<InviteUrlConfig> targets = service().inviteLinkTargets();
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].url, QStringLiteral("https://a.example"));
    EXPECT_EQ(targets[1].url, QStringLiteral("https://b.example/"));  // a website's URL stays as configured
    EXPECT_EQ(targets[1].path, QStringLiteral("/reg"));
    EXPECT_EQ(targets[1].param, QStringLiteral("ref"));
    EXPECT_EQ(targets[1].name, QStringLiteral("B"));
    EXPECT_TRUE(service().hasInviteUrls());
    // A and B are both counted here, since this list is taken before repeats of the entries are
    // removed.
    EXPECT_EQ(service().inviteWebsites().size(), 2);

    QStringList menu;
    for (const OfficialWebsite& site : service().menuWebsites())
        menu << site.name;
    // D asks to be shown, A and B say nothing and are shown as well, and only the explicit false
    // of C keeps a website out of the menu.
    EXPECT_EQ(menu, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D")}));
    EXPECT_TRUE(service().hasMenuWebsites());
}

// The two answers can differ: hasInviteUrls looks at the configured entries, whereas
// inviteLinkTargets also draws on the websites. A false from the first does not mean that the
// second is empty.
TEST_F(ConfigGatingTest, WebsitesAloneAreNoInviteEntries)
{
    loadDocument(Json::parse(R"({"officialWebsites": [{"url": "https://a.example", "isInviteUrl": true}]})"));
    EXPECT_FALSE(service().hasInviteUrls());
    EXPECT_EQ(service().inviteLinkTargets().size(), 1);
}

TEST_F(ConfigGatingTest, SSPanelListsPreferTheSectionOverTheOlderTopLevelKeys)
{
    const Json olderLists = Json::parse(R"({
        "sspanelPaymentMethods": [{"type": "old", "name": "旧"}],
        "sspanelMetronShop": [{"classId": 1, "name": "旧套餐"}]})");
    // With no section in the document, the top-level lists are the source for both accessors.
    loadDocument(olderLists);
    ASSERT_EQ(service().sspanelShopPlans().size(), 1);
    EXPECT_EQ(service().sspanelShopPlans()[0].name, QStringLiteral("旧套餐"));
    EXPECT_EQ(service().sspanelPaymentMethods()[0].type, QStringLiteral("old"));

    // The older lists stay in the document, so the next checks show which source wins and not
    // merely which one is present.
    Json both = olderLists;
    both["sspanelMetronConfig"] = Json::parse(R"({
        "shop": [{"classId": 2, "name": "新套餐"}],
        "register": {"emailVerify": true, "inviteForce": true, "emailSuffix": ["qq.com"]}})");
    loadDocument(both);
    ASSERT_EQ(service().sspanelShopPlans().size(), 1);
    // The name tells the sources apart; both lists hold one plan, so the size alone would not.
    EXPECT_EQ(service().sspanelShopPlans()[0].name, QStringLiteral("新套餐"));
    // The payment methods are chosen on their own: the section has none, so the older list counts.
    EXPECT_EQ(service().sspanelPaymentMethods()[0].type, QStringLiteral("old"));
    EXPECT_TRUE(service().registerEmailVerify());
    EXPECT_TRUE(service().registerInviteForce());
    EXPECT_EQ(service().registerEmailSuffixes(), QStringList{QStringLiteral("qq.com")});
    EXPECT_TRUE(service().hasRegisterEmailSuffixes());
}

TEST_F(ConfigGatingTest, SingleSettingsComeFromTheDocument)
{
    loadDocument(Json::parse(R"({
        "features": {"shop": {"enable": false}, "trafficDetail": false, "depositAmounts": [10, 20.9]},
        "telegram": {"groupUrl": "https://t.me/g", "channelUrl": "https://t.me/c"},
        "faka": {"enabled": true, "baseUrl": "https://shop.example", "agentId": 7},
        "customUserAgent": "Tail/1",
        "delayReductionPercent": 30,
        "subscriptionParams": ["flag=clash"],
        "clashRulesUrls": [{"url": "https://rules.example/r.yaml"}],
        "customerService": {"crisp": {"websiteId": "site"}},
        "preProxy": {"enabled": true, "nodes": [{"name": "n", "type": "ss", "server": "s", "port": 1}]}})"));
    EXPECT_FALSE(service().isShopEnabled());
    EXPECT_FALSE(service().isTrafficDetailEnabled());
    // Amounts become whole numbers by cutting off the fraction: 20.9 gives 20, not 21.
    EXPECT_EQ(AppConfigService::depositAmounts(), (QList<qint64>{10, 20}));
    EXPECT_EQ(service().telegramGroupUrl(), QStringLiteral("https://t.me/g"));
    EXPECT_EQ(service().telegramChannelUrl(), QStringLiteral("https://t.me/c"));
    EXPECT_TRUE(service().isFakaEnabled());
    EXPECT_EQ(service().fakaBaseUrl(), QStringLiteral("https://shop.example"));
    EXPECT_EQ(AppConfigService::currentFakaAgentId(), 7);
    EXPECT_EQ(service().customUserAgent(), QStringLiteral("Tail/1"));
    EXPECT_EQ(service().delayReductionPercent(), 30);
    EXPECT_EQ(service().subscriptionParams(), QStringList{QStringLiteral("flag=clash")});
    ASSERT_EQ(service().clashRulesUrls().size(), 1);
    // One configured provider, here crisp with a website id, is enough for a yes.
    EXPECT_TRUE(service().isCustomerServiceConfigured());
    EXPECT_TRUE(AppConfigService::preProxyConfig().enabled);
    EXPECT_EQ(AppConfigService::preProxyConfig().nodes.size(), 1);
}
