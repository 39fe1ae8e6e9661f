/*
 * Pins how a JSON configuration document becomes an AppConfig and how that is written back. The
 * usual path is text to Json, AppConfig::fromJson to a config with a list of failed sections, then
 * a comparison of fields, failure names or the dump of toJson. Two kinds of bad input are kept
 * apart: a bad section is recorded in the result, while a few top-level keys and a root that is no
 * object throw. Dumps are compared as text, so key order and number format are part of what is
 * fixed.
 */
#include "config/app_config.h"
#include "common/log_capture.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace app;
using app::test::keysOf;
using app::test::parseJson;

namespace {

// Section failures come back inside the result, while a ConfigReadError passes through to the
// caller; the test of the unguarded keys relies on that.
ConfigParseResult read(const char* text)
{
    return AppConfig::fromJson(parseJson(text));
}

}  // namespace

TEST(AppConfigDocument, EmptyObjectGivesTheDefaultsAndNoFailures)
{
    const ConfigParseResult result = read("{}");
    EXPECT_EQ(result.failedSectionCount, 0);
    EXPECT_TRUE(result.failedSectionNames.isEmpty());
    EXPECT_EQ(result.toString(), QStringLiteral("ConfigParseResult: 完全解析成功"));

    // From here to the end of the test this name hides the helper function read, so no further
    // document can be read below without renaming one of them. It is a reference into result,
    // which has to stay alive.
    const AppConfig& read = result.config;
    const AppConfig& builtin = AppConfig::builtinDefault();
    // The two differences from the built-in default: no URL at all, and an empty campus source.
    EXPECT_TRUE(read.apiSettings.urls.isEmpty());
    EXPECT_EQ(builtin.apiSettings.urls, QStringList{AppConfig::placeholderApiUrl()});
    EXPECT_TRUE(builtin.apiSettings.urlItems.isEmpty());
    // An assertion that stops the test, because the next check dereferences the optional.
    ASSERT_TRUE(read.campusNetworkSource.has_value());
    EXPECT_FALSE(read.campusNetworkSource->isConfigured());
    EXPECT_FALSE(builtin.campusNetworkSource.has_value());

    // Everything else is written alike (the placeholder URL has no entry, so it is not written).
    EXPECT_EQ(read.toJson().dump(), builtin.toJson().dump());
    // These values are checked on the built-in default alone. Since both dumps were just found
    // equal, a value that is written is thereby fixed for the empty document as well.
    EXPECT_EQ(builtin.panelType, PanelType::v2board);
    EXPECT_EQ(builtin.features.shop.resetTraffic.mode, QStringLiteral("threshold"));
    EXPECT_EQ(builtin.features.shop.resetTraffic.threshold, 80);
    EXPECT_TRUE(builtin.customerService.showFirstTimeGuide);
    EXPECT_FALSE(builtin.customerService.isConfigured());
    EXPECT_EQ(builtin.faka.title, QStringLiteral("卡密商城"));
    EXPECT_TRUE(builtin.faka.baseUrl.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(builtin.notices.fetchFromPanel);
    EXPECT_TRUE(builtin.notices.popupOnce);
    EXPECT_EQ(builtin.theme.mode, QStringLiteral("simple"));
    EXPECT_EQ(builtin.apiSettings.subscriptionPrefix, QStringLiteral("/sub"));
    EXPECT_TRUE(AppConfig::placeholderApiUrl().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(AppConfig::placeholderApiUrl().endsWith(QStringLiteral("/v1/")));
}

// A malformed section costs only itself: it takes its default and its key is recorded.
TEST(AppConfigDocument, MalformedSectionsAreRecordedInReadingOrder)
{
    // The failed names are compared as an ordered list, so a case fixes the order in which
    // sections are read as well as which of them fail.
    struct Case {
        const char* document;
        QStringList failed;
    };
    // The first case names preProxy first but expects apiSettings, panelType, preProxy: the order
    // is the reader's, not the document's. A wrong type is not a failure everywhere: features as a
    // list or a number, or telegram as text, leaves no record. Sections with a source can be
    // recorded twice, source first: a number under downloads fails both updateInfo.source and
    // updateInfo. With a url present, a bad encrypted flag fails the source alone.
    const Case cases[] = {
        {R"({"preProxy": [], "panelType": 5, "apiSettings": "text"})",
         {"apiSettings", "panelType", "preProxy"}},
        {R"({"features": [], "telegram": "text"})", {}},
        {R"({"features": {"coupon": "true"}})", {"features"}},
        {R"({"telegram": {"binding": "yes"}})", {"telegram"}},
        {R"({"updateInfo": {"url": "https://u.example/x", "encrypted": "yes"}})", {"updateInfo.source"}},
        {R"({"updateInfo": {"downloads": {"windows": 5}}})", {"updateInfo.source", "updateInfo"}},
        {R"({"officialWebsites": [5]})", {"officialWebsites"}},
        {R"({"customerService": {"showFirstTimeGuide": "false"}})", {"customerService"}},
        {R"({"clashRulesUrls": ["https://r.example"]})", {"clashRulesUrls"}},
        {R"({"delayReductionPercent": "NaN"})", {"delayReductionPercent"}},
        {R"({"inviteUrls": [{"url": 5}]})", {"inviteUrls"}},
        {R"({"faka": {"agentId": "12"}})", {"faka"}},
        {R"({"subscriptionParams": ["a=1", 2]})", {"subscriptionParams"}},
        {R"({"notices": []})", {"notices"}},
        {R"({"theme": {"presets": [1]}})", {"theme.source", "theme"}},
        {R"({"theme": {"url": "https://t.example", "encrypted": 1}})", {"theme.source"}},
        {R"({"sspanelMetronConfig": {"shop": [{"classId": 1, "name": "A", "periods": [{"price": "9"}]}]}})",
         {"sspanelMetronConfig.source", "sspanelMetronConfig"}},
        {R"({"sspanelPaymentMethods": [1]})", {"sspanelPaymentMethods"}},
        {R"({"sspanelMetronShop": [{"name": 3}]})", {"sspanelMetronShop"}},
        {R"({"campusNetwork": {"mappings": "x"}})", {"campusNetwork.source"}},
        {R"({"campusNetwork": [{"domain": 1}]})", {"campusNetwork.source", "campusNetwork"}},
        {R"({"features": 1, "faka": [], "notices": 7, "preProxy": "x", "customerService": 2})",
         {"customerService", "faka", "preProxy", "notices"}},
    };
    test::LogCapture quiet;
    for (const Case& c : cases) {
        const ConfigParseResult result = read(c.document);
        EXPECT_EQ(result.failedSectionNames, c.failed) << c.document;
        // The count is of records, not of distinct sections: updateInfo.source together with
        // updateInfo counts as 2.
        EXPECT_EQ(result.failedSectionCount, c.failed.size()) << c.document;
    }

    // Three bad sections beside a good one. The good faka section comes after the bad ones in the
    // text and must still be read.
    const ConfigParseResult three = read(R"({"preProxy": [], "panelType": 5, "apiSettings": "text", "faka": {"enabled": true}})");
    EXPECT_EQ(three.toString(), QStringLiteral("ConfigParseResult: 3 个字段解析失败 [apiSettings, panelType, preProxy]"));
    // The others stand.
    EXPECT_TRUE(three.config.faka.enabled);
    // The text given for apiSettings is not taken as a URL; the list is empty, as it is for an
    // empty document.
    EXPECT_TRUE(three.config.apiSettings.urls.isEmpty());
}

// These keys are read outside the per-section protection, so one value of the wrong type costs the
// caller the entire result, including sections that were well formed. A new key read in the same
// way would behave like this too.
TEST(AppConfigDocument, UnguardedKeysMakeTheWholeDocumentUnreadable)
{
    for (const char* text : {R"({"enableCoupon": 1})", R"({"enableCheckin": "yes"})", R"({"enableGiftcard": []})",
                             R"({"customUserAgent": 5})"}) {
        EXPECT_THROW(read(text), ConfigReadError) << text;
    }
    // A root that is valid JSON but not an object has no sections to fall back on, so it throws as
    // well.
    EXPECT_THROW(AppConfig::fromJson(Json::array()), ConfigReadError);

    // Null is not a wrong type here: it reads as unset and does not throw, unlike the number 1 for
    // the same key above.
    const ConfigParseResult result = read(R"({"enableCoupon": null, "enableCheckin": true, "customUserAgent": "X/1"})");
    EXPECT_FALSE(result.config.enableCoupon.has_value());
    EXPECT_EQ(result.config.enableCheckin, std::optional<bool>(true));
    EXPECT_EQ(result.config.customUserAgent, std::optional<QString>(QStringLiteral("X/1")));
    // An unset optional is written as an explicit null, not left out. That holds for enableCoupon,
    // which was null in the input, and for enableGiftcard, which was not there at all.
    const Json written = result.config.toJson();
    EXPECT_TRUE(written.at("enableCoupon").is_null());
    EXPECT_TRUE(written.at("enableGiftcard").is_null());
    EXPECT_EQ(written.at("enableCheckin"), Json(true));
    EXPECT_EQ(written.at("customUserAgent"), Json("X/1"));
}

// The value of "updateInfo", "theme" and "sspanelMetronConfig" in all its forms: the section and its
// source record, and how the document is written back.
TEST(AppConfigDocument, SectionSourcesInAllTheirForms)
{
    // A null pointer in url or dns stands for an unset optional and differs from an empty string,
    // which stands for a value that is present but empty.
    struct Case {
        const char* value;
        bool hasSource;
        const char* url;
        const char* dns;
        bool encrypted;
        bool inlineSection;
        const char* written;  // how "updateInfo" is written back
    };
    // An empty string gives no source and the default section is written, but " , " gives a source
    // with neither part and is written as {}. HTTPS in capitals is not recognised as a URL and
    // lands in dns. In an object, a url that is a string wins over dns even when empty: url ""
    // with dns "d.example" keeps the empty url and drops the name. With url 5 the dns is used.
    const Case cases[] = {
        {"null", false, nullptr, nullptr, false, false,
         R"({"latestVersion":"","releaseNotes":"","isMandatory":false,"downloads":{}})"},
        {R"("")", false, nullptr, nullptr, false, false,
         R"({"latestVersion":"","releaseNotes":"","isMandatory":false,"downloads":{}})"},
        {"[1]", false, nullptr, nullptr, false, false,
         R"({"latestVersion":"","releaseNotes":"","isMandatory":false,"downloads":{}})"},
        {R"("upd.example.org, https://u.example/x.json")", true, "https://u.example/x.json", "upd.example.org", false, false,
         R"({"url":"https://u.example/x.json"})"},
        {R"(" , https://a.example , https://b.example, n1 ,n2")", true, "https://a.example", "n1", false, false,
         R"({"url":"https://a.example"})"},
        {R"("HTTPS://caps.example")", true, nullptr, "HTTPS://caps.example", false, false, R"({"dns":"HTTPS://caps.example"})"},
        {R"(" , ")", true, nullptr, nullptr, false, false, "{}"},
        {R"({"url": "https://u.example/x", "encrypted": true})", true, "https://u.example/x", nullptr, true, false,
         R"({"url":"https://u.example/x","encrypted":true})"},
        {R"({"dns": "u.example", "url": 5})", true, nullptr, "u.example", false, false, R"({"dns":"u.example"})"},
        {R"({"url": "", "dns": "d.example"})", true, "", nullptr, false, false, "{}"},
        {R"({"latestVersion": "2.0.0", "downloads": {"windows": "https://d.example/a.exe"}})", true, nullptr, nullptr, false,
         true,
         R"({"latestVersion":"2.0.0","releaseNotes":"","isMandatory":false,"downloads":{"windows":"https://d.example/a.exe"}})"},
    };
    for (const Case& c : cases) {
        // The value is pasted in as raw JSON, so a string case has to carry its own quotation
        // marks inside the raw literal.
        const std::string document = std::string(R"({"updateInfo": )") + c.value + "}";
        const ConfigParseResult result = AppConfig::fromJson(Json::parse(document));
        const AppConfig& config = result.config;
        EXPECT_EQ(result.failedSectionCount, 0) << document;
        // Stops the test on a mismatch: the block below dereferences the source whenever the case
        // expects one.
        ASSERT_EQ(config.updateInfoSource.has_value(), c.hasSource) << document;
        if (c.hasSource) {
            const auto& source = *config.updateInfoSource;
            EXPECT_EQ(source.url, c.url ? std::optional<QString>(QString::fromUtf8(c.url)) : std::nullopt) << document;
            EXPECT_EQ(source.dns, c.dns ? std::optional<QString>(QString::fromUtf8(c.dns)) : std::nullopt) << document;
            EXPECT_EQ(source.encrypted, c.encrypted) << document;
            EXPECT_EQ(source.inlineSection.has_value(), c.inlineSection) << document;
        }
        EXPECT_EQ(config.toJson().at("updateInfo").dump(), std::string(c.written)) << document;
        // The section is filled only from an inline object.
        EXPECT_EQ(config.updateInfo.latestVersion.isEmpty(), !c.inlineSection) << document;
    }

    // The comma form: the first URL and the first other name, trimmed, whatever their order.
    const auto text = ConfigSource<UpdateInfo>::fromText(QStringLiteral(" https://a.example ,dns.example "));
    EXPECT_EQ(text.url, std::optional<QString>(QStringLiteral("https://a.example")));
    EXPECT_EQ(text.dns, std::optional<QString>(QStringLiteral("dns.example")));
    EXPECT_TRUE(text.isConfigured());
    // Text without any entry still gives a source object, merely an unconfigured one. In a
    // document, by contrast, the empty string leaves the source optional unset.
    EXPECT_FALSE(ConfigSource<UpdateInfo>::fromText(QString()).isConfigured());
}

// For these sections the output depends on where the section came from: a source with a URL or
// name is written as that reference, and an inline section is written as its contents.
TEST(AppConfigDocument, ThemeAndSSPanelSourcesAreWrittenFromTheirSource)
{
    // The theme has both a url and colours. The url decides: the colours are not read, so primary
    // stays unset, and this does not count as a failed section.
    const ConfigParseResult result = read(R"({
        "theme": {"url": "https://t.example/theme.json", "encrypted": true, "colors": {"primary": "#123456"}},
        "sspanelMetronConfig": "https://s.example/ss.json,ss.example"})");
    const AppConfig& config = result.config;
    EXPECT_EQ(result.failedSectionCount, 0);
    EXPECT_FALSE(config.theme.primary.has_value());
    ASSERT_TRUE(config.themeSource && config.themeSource->hasUrl());
    EXPECT_TRUE(config.themeSource->encrypted);
    // The source still holds encrypted as true in memory; a theme read back from this output would
    // no longer have the flag. For updateInfo the flag is written.
    const Json written = config.toJson();
    // The theme source never writes "encrypted".
    EXPECT_EQ(written.at("theme").dump(), R"({"url":"https://t.example/theme.json"})");
    // The text named a URL and a host. The host is kept in memory, as the next check shows, but
    // does not reach the output.
    EXPECT_EQ(written.at("sspanelMetronConfig").dump(), R"({"url":"https://s.example/ss.json"})");
    EXPECT_EQ(config.sspanelMetronConfigSource->dns, std::optional<QString>(QStringLiteral("ss.example")));

    // Inline: the section and the source's inline copy; written from the inline section.
    const ConfigParseResult inlined = read(R"({"theme": {"colors": {"primary": "#ABCDEF"}, "allowCustomization": true},
        "sspanelMetronConfig": {"paymentMethods": [{"type": "alipay", "name": "支付宝"}]}})");
    EXPECT_EQ(inlined.config.theme.primary, std::optional<QString>(QStringLiteral("#ABCDEF")));
    ASSERT_TRUE(inlined.config.themeSource && inlined.config.themeSource->inlineSection);
    // Being configured concerns a url or a name to load from. An inline section does not count, so
    // code that needs to know whether there is a section must look at inlineSection too.
    EXPECT_FALSE(inlined.config.themeSource->isConfigured());
    // The written form is not the form that was read: colors.primary becomes a flat primary, and
    // allowCustomization becomes allowUserCustomTheme.
    EXPECT_EQ(inlined.config.toJson().at("theme").dump(), R"({"primary":"#ABCDEF","allowUserCustomTheme":true})");
    EXPECT_EQ(inlined.config.sspanelMetronConfig.paymentMethods.size(), 1);
    // The parts missing from the input are filled in on writing: an empty shop list and a register
    // object with both flags false.
    EXPECT_EQ(inlined.config.toJson().at("sspanelMetronConfig").dump(),
              R"({"paymentMethods":[{"type":"alipay","name":"支付宝"}],"shop":[],"register":{"emailVerify":false,"inviteForce":false}})");

    // Without the key, nothing is written for it.
    EXPECT_FALSE(read("{}").config.toJson().contains("sspanelMetronConfig"));
}

// This section has rules of its own. Its source optional is set for each form tried here, even
// null and the number 5, and the section is left out of the written document.
TEST(AppConfigDocument, CampusNetworkSourceForms)
{
    test::LogCapture log;
    // The inline copy in the source and the section in the config are counted separately, since a
    // list or a mappings object has to fill both.
    struct Case {
        const char* value;
        const char* url;
        const char* dns;
        int inlineMappings;  // -1: no inline section
        int sectionMappings;
    };
    const Case cases[] = {
        {"null", nullptr, nullptr, -1, 0},
        {R"("")", nullptr, nullptr, -1, 0},
        {R"("https://c.example/campus.json")", "https://c.example/campus.json", nullptr, -1, 0},
        {R"(" https://c.example/x")", nullptr, " https://c.example/x", -1, 0},
        {R"("campus.example, other")", nullptr, "campus.example, other", -1, 0},
        {R"({"url": "https://c.example", "dns": "c.example"})", "https://c.example", "c.example", -1, 0},
        {R"({"mappings": [{"domain": "a.example", "ip": "10.0.0.1"}], "url": "https://c.example"})", nullptr, nullptr, 1, 1},
        {R"([{"domain": "a.example", "ip": ""}, {"domain": "b.example", "ip": "10.0.0.2"}])", nullptr, nullptr, 1, 1},
        {"5", nullptr, nullptr, -1, 0},
    };
    for (const Case& c : cases) {
        const std::string document = std::string(R"({"campusNetwork": )") + c.value + "}";
        const ConfigParseResult result = AppConfig::fromJson(Json::parse(document));
        EXPECT_EQ(result.failedSectionCount, 0) << document;
        ASSERT_TRUE(result.config.campusNetworkSource.has_value()) << document;
        const auto& source = *result.config.campusNetworkSource;
        EXPECT_EQ(source.url, c.url ? std::optional<QString>(QString::fromUtf8(c.url)) : std::nullopt) << document;
        EXPECT_EQ(source.dns, c.dns ? std::optional<QString>(QString::fromUtf8(c.dns)) : std::nullopt) << document;
        // Using -1 keeps a missing inline section apart from one that is there with 0 mappings.
        EXPECT_EQ(source.inlineSection ? int(source.inlineSection->mappings.size()) : -1, c.inlineMappings) << document;
        EXPECT_EQ(result.config.campusNetwork.mappings.size(), c.sectionMappings) << document;
        EXPECT_FALSE(result.config.toJson().contains("campusNetwork")) << document;
    }
    // The capture was opened before the loop, so these lines may come from any of the cases: null
    // and "" are the empty ones, 5 is the unknown type, and the list with one usable entry gives
    // the count of 1.
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] campusNetwork 为空或字符串，返回空配置")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] campusNetwork 未知类型，返回空配置")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetworkConfig] fromJsonArray 结果: 1 条有效映射")));

    // Two documents that differ only in the campus network write the same object.
    EXPECT_EQ(read(R"({"campusNetwork": [{"domain": "a", "ip": "1.1.1.1"}]})").config.toJson().dump(),
              read(R"({"campusNetwork": "https://c.example"})").config.toJson().dump());
}

// Covers the writer's order, the defaults it fills in and the spelling it settles on. A change to
// any of these alters the dump of an unchanged configuration.
TEST(AppConfigDocument, WritesEveryKeyInOrder)
{
    // The keys are given in a different order from the expected one, so the order below can come
    // from the writer alone. The campusNetwork key is included to show that it does not appear in
    // the output.
    const ConfigParseResult result = read(R"({
        "customUserAgent": "UA", "campusNetwork": [{"domain": "a", "ip": "1.1.1.1"}],
        "sspanelMetronShop": [{"classId": 2, "name": "Pro", "periods": [{"cycle": "month", "price": 30}]}],
        "sspanelPaymentMethods": [{"type": "alipay", "name": "支付宝", "icon": "ali"}],
        "sspanelMetronConfig": {"dns": "ss.example"},
        "theme": "theme.example",
        "clashRulesUrl": [{"url": "https://r.example/t.yaml"}],
        "panelType": "SSPanel",
        "apiSettings": {"urls": ["https://p.example/"], "key": "k"}})");
    ASSERT_EQ(result.failedSectionCount, 0);
    const Json written = result.config.toJson();
    // The list also holds keys that the input lacks, such as telegram and enableCheckin. The
    // sspanelMetronConfig key is there because the input has it; the empty document leaves it out.
    EXPECT_EQ(keysOf(written),
              QStringList({"apiSettings", "panelType", "features", "telegram", "enableCheckin", "enableCoupon", "enableGiftcard",
                           "updateInfo", "officialWebsites", "customerService", "clashRulesUrls", "delayReductionPercent",
                           "customUserAgent", "inviteUrls", "faka", "preProxy", "subscriptionParams", "notices", "theme",
                           "sspanelMetronConfig", "sspanelPaymentMethods", "sspanelMetronShop"}));
    // The type was read as "SSPanel" and is written in one fixed spelling, so differently written
    // inputs need not survive literally.
    EXPECT_EQ(written.at("panelType"), Json("sspanelmetron"));
    EXPECT_EQ(written.at("theme").dump(), R"({"dns":"theme.example"})");
    // The input uses the singular key clashRulesUrl, which is accepted; the output uses the
    // plural. The entry had just a url, so the empty name, mode merge and priority high are
    // defaults.
    EXPECT_EQ(written.at("clashRulesUrls").dump(),
              R"([{"url":"https://r.example/t.yaml","name":"","mode":"merge","priority":"high"}])");
    // The price is held as a floating-point number: 30 goes in and 30.0 comes out, while classId
    // and the defaults shopId and bandwidth stay whole numbers. The comparison is textual, so a
    // change of number type would show here.
    EXPECT_EQ(written.at("sspanelMetronShop").dump(),
              R"([{"classId":2,"name":"Pro","periods":[{"cycle":"month","price":30.0,"shopId":0,"bandwidth":0,"trafficPackageEnabled":false}]}])");
    EXPECT_EQ(written.at("sspanelPaymentMethods").dump(), R"([{"type":"alipay","name":"支付宝","icon":"ali"}])");

    // Reading the written document again gives the same written document.
    const ConfigParseResult again = AppConfig::fromJson(written);
    EXPECT_EQ(again.failedSectionCount, 0);
    // One pass is enough to reach a stable form. This does not say that the output equals the
    // first input: the campus network and the singular key are already gone from it.
    EXPECT_EQ(again.config.toJson().dump(), written.dump());
}

// The copy is a separate object: the replacements must show in it and must not reach back into the
// config it was made from.
TEST(AppConfigDocument, CopyWithReplacesOnlyTheNamedSections)
{
    const AppConfig source = read(R"({"theme": {"url": "https://t.example"}, "faka": {"enabled": true},
                                     "updateInfo": {"latestVersion": "1.0.0"}})").config;
    // With no field named, nothing is replaced, so an empty argument gives a plain copy.
    const AppConfig same = source.copyWith({});
    EXPECT_EQ(same.toJson().dump(), source.toJson().dump());
    // Compared on its own because the campus network is not written by toJson, so equal dumps
    // could not reveal a lost source.
    EXPECT_EQ(same.campusNetworkSource.has_value(), source.campusNetworkSource.has_value());

    ThemeConfig theme;
    theme.primary = QStringLiteral("#FF0000");
    UpdateInfo update;
    update.latestVersion = QStringLiteral("9.9.9");
    CampusNetworkConfig campus;
    campus.mappings.append({QStringLiteral("a.example"), QStringLiteral("10.1.1.1")});
    // Designated initialisers must follow the order in which the fields are declared: theme,
    // updateInfo, campusNetwork. Fields that are not named keep their defaults, which here means
    // no replacement.
    const AppConfig copy = source.copyWith({.theme = theme, .updateInfo = update, .campusNetwork = campus});
    EXPECT_EQ(copy.theme.primary, std::optional<QString>(QStringLiteral("#FF0000")));
    EXPECT_EQ(copy.updateInfo.latestVersion, QStringLiteral("9.9.9"));
    // One mapping with a domain and an address is enough for the section to count as enabled.
    EXPECT_TRUE(copy.campusNetwork.isEnabled());
    // The sources and every other section stay as they were.
    EXPECT_TRUE(copy.themeSource && copy.themeSource->hasUrl());
    EXPECT_TRUE(copy.faka.enabled);
    EXPECT_EQ(source.theme.primary, std::nullopt);
    EXPECT_EQ(source.updateInfo.latestVersion, QStringLiteral("1.0.0"));
}

// The text form is the one that may end up in a log, so it has to hide the API key while still
// showing the addresses and the panel type.
TEST(AppConfigDocument, TextFormsNeverShowTheKey)
{
    // The URLs are given as one comma-separated string instead of a list, and the first ends in a
    // slash. The text below shows two entries with that slash removed.
    const AppConfig config = read(R"({"apiSettings": {"urls": "https://a.example/,https://b.example", "key": "secret-key"},
                                      "panelType": "v2board_ruel"})").config;
    const QString text = config.toString();
    // The key appears as five stars although it has ten characters, so not even its length is
    // given away. The panel type is printed by its name in the code, v2boardRuel, not as
    // v2board_ruel.
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "AppConfig(apiSettings: ApiSettings(urls: [https://a.example, https://b.example], key: *****, path: , "
        "subscriptionUrls: [], subscriptionPrefix: /sub), panelType: PanelType.v2boardRuel, features: ")))
        << text.toStdString();
    // The check above covers just the start of the text, up to features. This one searches all of
    // it, so a key repeated in a later section would be found too.
    EXPECT_FALSE(text.contains(QStringLiteral("secret-key")));
}
