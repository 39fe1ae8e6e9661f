/*
 * Feeds small JSON texts to the readers of single configuration sections and checks the resulting
 * objects, their JSON form and their log lines. The tests draw the line between input that is
 * quietly dropped or defaulted and input that throws ConfigReadError. Some of them go through
 * AppConfig::fromJson, where such an error costs only the section it occurs in and the section's
 * name is recorded. The tests share no state, and each log check captures its own output.
 */
#include "common/log_capture.h"
#include "config/app_config.h"
#include "config/campus_network_config.h"
#include "config/notices_config.h"
#include "config/quick_links_config.h"
#include "config/sspanel_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace app;
using app::test::parseJson;

TEST(SSPanelConfig, ValidMethodsAndClasses)
{
    // One payment method survives: "alipay" has an empty name and the second entry an empty type.
    // Of the five shop entries, B goes because its classId is 0, and the fourth because its name
    // is empty, which leaves A, C and D.
    const SSPanelConfig config = SSPanelConfig::fromJson(parseJson(R"({
        "paymentMethods": [{"type": "alipay", "name": ""}, {"type": "", "name": "微信"}, {"type": "wxpay", "name": "微信", "icon": null}],
        "shop": [{"id": 3, "name": "A"}, {"classId": 0, "id": 3, "name": "B"}, {"classId": 2.9, "name": "C",
                  "periods": [{"cycle": "month", "price": 9.9, "shopId": 7.8, "bandwidth": 100, "trafficPackagePrice": 5}]},
                 {"classId": 4, "name": ""}, {"classId": "5", "id": 6, "name": "D"}],
        "register": "text"})"));
    ASSERT_EQ(config.paymentMethods.size(), 1);
    EXPECT_EQ(config.paymentMethods[0].type, QStringLiteral("wxpay"));
    EXPECT_FALSE(config.paymentMethods[0].icon.has_value());
    ASSERT_EQ(config.shop.size(), 3);
    // A has no "classId", so its "id" 3 is used. B shows the limit of that rule: its classId 0 is
    // a number, so its "id" 3 does not step in.
    EXPECT_EQ(config.shop[0].classId, 3);
    // Fractions are cut off, not rounded: 2.9 becomes 2, and the shopId 7.8 below becomes 7.
    EXPECT_EQ(config.shop[1].classId, 2);
    EXPECT_EQ(config.shop[2].classId, 6);  // a "classId" that is not a number falls back to "id"
    ASSERT_EQ(config.shop[1].periods.size(), 1);
    const SSPanelShopPeriod& period = config.shop[1].periods[0];
    EXPECT_DOUBLE_EQ(period.price, 9.9);
    EXPECT_EQ(period.shopId, 7);
    EXPECT_EQ(period.trafficPackagePrice, std::optional<double>(5.0));
    // A "register" that is no object reads as the defaults and does not throw.
    EXPECT_FALSE(config.registerConfig.hasRules());
    EXPECT_FALSE(config.isEmpty());

    // Comparing the text also fixes the key order. Optional values without content, such as the
    // null icon and the missing emailSuffix, are left out, while plain flags are written as false.
    // The price given as 5 comes back as 5.0 because it is held as a double.
    EXPECT_EQ(config.toJson().dump(),
              R"({"paymentMethods":[{"type":"wxpay","name":"微信"}],"shop":[{"classId":3,"name":"A","periods":[]},)"
              R"({"classId":2,"name":"C","periods":[{"cycle":"month","price":9.9,"shopId":7,"bandwidth":100,"trafficPackageEnabled":false,"trafficPackagePrice":5.0}]},)"
              R"({"classId":6,"name":"D","periods":[]}],"register":{"emailVerify":false,"inviteForce":false}})");

    // A suffix list alone counts as a rule, and a register with rules is enough to make the whole
    // config non-empty.
    const SSPanelConfig rules = SSPanelConfig::fromJson(parseJson(R"({"register": {"emailSuffix": ["qq.com", "163.com"]}})"));
    EXPECT_TRUE(rules.registerConfig.hasRules());
    EXPECT_FALSE(rules.isEmpty());
    EXPECT_EQ(rules.registerConfig.toJson().dump(), R"({"emailVerify":false,"inviteForce":false,"emailSuffix":["qq.com","163.com"]})");
    // A container of the wrong type reads as if it were absent. The next test shows that a wrong
    // type inside a proper container throws.
    EXPECT_TRUE(SSPanelConfig::fromJson(parseJson(R"({"paymentMethods": {}, "shop": "x", "register": {"emailSuffix": "qq.com"}})")).isEmpty());
}

TEST(SSPanelConfig, FailuresAndTheOlderLists)
{
    // Each text has one wrong type below the top level: a list element that is no object or text,
    // or a field holding the wrong kind of value. Numbers are not accepted for flags, nor texts
    // for prices.
    for (const char* bad : {R"({"shop": [{"classId": 1, "name": "A", "periods": [{"price": "9"}]}]})",
                            R"({"shop": [{"classId": 1, "name": "A", "periods": [1]}]})", R"({"shop": [1]})",
                            R"({"paymentMethods": [{"type": 1, "name": "x"}]})", R"({"register": {"emailSuffix": [1]}})",
                            R"({"register": {"inviteForce": "yes"}})", R"({"shop": [{"classId": 1, "name": "A", "periods": [{"cycle": 1}]}]})",
                            R"({"shop": [{"classId": 1, "name": "A", "periods": [{"trafficPackageEnabled": 1}]}]})"}) {
        EXPECT_THROW(SSPanelConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    }

    // The price "9" spoils only "sspanelMetronShop". The two sections after it are still read, and
    // the failed one stays at its empty default.
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({
        "sspanelMetronShop": [{"classId": 1, "name": "Old", "periods": [{"price": "9"}]}],
        "sspanelPaymentMethods": [{"type": "alipay", "name": "支付宝"}],
        "sspanelMetronConfig": {"shop": [{"classId": 2, "name": "New"}]}})"));
    EXPECT_EQ(result.failedSectionNames, QStringList({"sspanelMetronShop"}));
    EXPECT_TRUE(result.config.sspanelMetronShop.isEmpty());
    EXPECT_EQ(result.config.sspanelPaymentMethods.size(), 1);
    EXPECT_EQ(result.config.sspanelMetronConfig.shop.size(), 1);
    // The older payment list is kept in its own field and is not merged into the newer section.
    EXPECT_TRUE(result.config.sspanelMetronConfig.paymentMethods.isEmpty());
}

TEST(NoticesConfig, ItemsAndDefaults)
{
    // Four items go in and three come out, since "show": false removes the second. An item without
    // an id gets 0, unless it has a createdAt, which then serves as the id: 1700000000 for the
    // last one.
    const NoticesConfig notices = NoticesConfig::fromSectionValue(parseJson(R"({"popupOnce": false, "items": [
        {"id": 5, "title": "维护", "content": "今晚维护", "popup": true},
        {"id": 6, "title": "隐藏", "show": false},
        {"title": "无编号"},
        {"createdAt": 1700000000, "title": "按时间"}]})"));
    EXPECT_TRUE(notices.fetchFromPanel);
    EXPECT_FALSE(notices.popupOnce);
    ASSERT_EQ(notices.items.size(), 3);
    EXPECT_EQ(notices.items[0].id, 5);
    EXPECT_TRUE(notices.items[0].popup);
    EXPECT_EQ(notices.items[1].id, 0);
    EXPECT_EQ(notices.items[2].id, 1700000000);
    EXPECT_EQ(notices.items[2].toJson().dump(),
              R"({"id":1700000000,"title":"按时间","content":"","popup":false,"show":true,"createdAt":1700000000})");
    // A null section is valid and yields the defaults, with both flags true. An empty array in its
    // place is an error, as the list below shows.
    EXPECT_EQ(NoticesConfig::fromSectionValue(Json()).toJson().dump(), R"({"fetchFromPanel":true,"popupOnce":true,"items":[]})");
    EXPECT_TRUE(NoticesConfig::fromSectionValue(parseJson(R"({"items": {}})")).items.isEmpty());

    // No value is converted: 0 is not taken for false, "5" not for an id, and 1.5 not for a time.
    // One bad item fails the entire section.
    for (const char* bad : {"[]", R"("x")", R"({"fetchFromPanel": "no"})", R"({"items": [1]})", R"({"items": [{"id": "5"}]})",
                            R"({"items": [{"createdAt": 1.5}]})", R"({"items": [{"show": 0}]})"}) {
        EXPECT_THROW(NoticesConfig::fromSectionValue(parseJson(bad)), ConfigReadError) << bad;
    }
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"notices": []})"));
    EXPECT_EQ(result.failedSectionNames, QStringList({"notices"}));
    // The failed section falls back to its defaults, so notices are still fetched from the panel.
    EXPECT_TRUE(result.config.notices.fetchFromPanel);
}

TEST(CampusNetworkConfig, MappingsAndTheirLog)
{
    test::LogCapture log;
    // The entry with the empty ip is dropped from the result but still logged with isValid=false,
    // so the log counts 2 entries in and 1 mapping out.
    const CampusNetworkConfig config =
        CampusNetworkConfig::fromJsonArray(parseJson(R"([{"domain": "a.example", "ip": ""}, {"domain": "b.example", "ip": "10.0.0.2"}])"));
    ASSERT_EQ(config.mappings.size(), 1);
    EXPECT_TRUE(config.isEnabled());
    EXPECT_EQ(config.toJson().dump(), R"({"mappings":[{"domain":"b.example","ip":"10.0.0.2"}]})");
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetworkConfig] fromJsonArray 输入: 2 项")));
    // The index in the log starts at 0, so [1] is the second entry.
    EXPECT_TRUE(log.contains(QStringLiteral(R"([CampusNetworkConfig]   [1] object: {"domain":"b.example","ip":"10.0.0.2"})")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetworkConfig]   解析: domain=a.example, ip=, isValid=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CampusNetworkConfig] fromJsonArray 结果: 1 条有效映射")));

    log.clear();
    config.logMappings();
    // The complete list of lines is compared, so an extra line would fail too: one line with the
    // count, then one for the mapping.
    EXPECT_EQ(log.lines(), QStringList({"[CampusNetwork] 域名映射 (1 条):", "[CampusNetwork]   b.example → 10.0.0.2"}));
    log.clear();
    CampusNetworkConfig().logMappings();
    EXPECT_EQ(log.lines(), QStringList({"[CampusNetwork] 未配置域名映射"}));

    EXPECT_TRUE(CampusNetworkConfig::fromJson(parseJson("{}")).mappings.isEmpty());
    EXPECT_EQ(CampusNetworkConfig::fromJson(parseJson(R"({"mappings": [{"domain": "c", "ip": "1.1.1.1"}]})")).mappings.size(), 1);
    // Here a "mappings" of the wrong type throws, unlike "shop" and the notice "items", which read
    // as empty in that case.
    EXPECT_THROW(CampusNetworkConfig::fromJson(parseJson(R"({"mappings": "x"})")), ConfigReadError);
    EXPECT_THROW(CampusNetworkConfig::fromJsonArray(parseJson("[1]")), ConfigReadError);
    EXPECT_THROW(CampusNetworkConfig::fromJsonArray(parseJson(R"([{"ip": 1}])")), ConfigReadError);
}

TEST(CampusNetworkConfig, SectionReadingLogsWhenNotInline)
{
    test::LogCapture log;
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"campusNetwork": [{"domain": "a", "ip": "1.1.1.1"}]})"));
    EXPECT_EQ(result.config.campusNetwork.mappings.size(), 1);
    // Inline mappings come from the source record: no section log.
    EXPECT_FALSE(log.contains(QStringLiteral("[AppConfig] 解析 campusNetwork")));

    log.clear();
    // The same list as above, passed straight to the section reader with a null second argument,
    // does produce the section log.
    const CampusNetworkConfig fromList =
        CampusNetworkConfig::fromSectionValue(parseJson(R"([{"domain": "a", "ip": "1.1.1.1"}])"), nullptr);
    EXPECT_EQ(fromList.mappings.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral(R"([AppConfig] 解析 campusNetwork: type=array, value=[{"domain":"a","ip":"1.1.1.1"}])")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] campusNetwork 是数组，解析 1 项")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] campusNetwork 解析完成: 1 条映射, isEnabled=true")));

    log.clear();
    // A bare text is not an error for this section: it is logged without its quotes and gives an
    // empty config.
    AppConfig::fromJson(parseJson(R"({"campusNetwork": "campus.example"})"));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] 解析 campusNetwork: type=string, value=campus.example")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfig] campusNetwork 为空或字符串，返回空配置")));
}

TEST(QuickLinks, SourceForms)
{
    // For items, -1 means there is no list at all and 0 means a list without entries. A null url
    // or dns means that the field has no value.
    struct Case { const char* value; const char* url; const char* dns; int items; bool configured; };
    // A text is trimmed and becomes the url if it is a web address, otherwise the dns, with inner
    // commas and spaces kept. An "items" list, even an empty one, wins over a "url" beside it. In
    // the last list only the second link stays: the first has no url, 5 is no object, and the
    // iconLight of "x" is a number.
    const Case cases[] = {
        {"null", nullptr, nullptr, -1, false},
        {R"("  https://q.example/links.json  ")", "https://q.example/links.json", nullptr, -1, true},
        {R"("  links.example, other ")", nullptr, "links.example, other", -1, true},
        {R"("   ")", nullptr, nullptr, -1, false},
        {R"({"items": [], "url": "https://q.example"})", nullptr, nullptr, 0, false},
        {R"({"url": "https://q.example", "dns": "q.example"})", "https://q.example", "q.example", -1, true},
        {R"([{"name": "官网"}, 5, {"name": "帮助", "url": "https://h.example", "iconDark": "d.png"}, {"name": "x", "url": "u", "iconLight": 1}])",
         nullptr, nullptr, 1, false},
        {"7", nullptr, nullptr, -1, false},
    };
    for (const Case& c : cases) {
        const QuickLinksSource source = QuickLinksSource::fromValue(parseJson(c.value));
        EXPECT_EQ(source.url, c.url ? std::optional<QString>(QString::fromUtf8(c.url)) : std::nullopt) << c.value;
        EXPECT_EQ(source.dns, c.dns ? std::optional<QString>(QString::fromUtf8(c.dns)) : std::nullopt) << c.value;
        EXPECT_EQ(source.items ? int(source.items->items.size()) : -1, c.items) << c.value;
        // Only a url or dns counts as configured. The case with one inline link expects false here
        // and true from hasInlineItems.
        EXPECT_EQ(source.isConfigured(), c.configured) << c.value;
        // Both -1 and 0 give false: an empty list does not count as inline items.
        EXPECT_EQ(source.hasInlineItems(), c.items > 0) << c.value;
    }
    const QuickLinksConfig links = QuickLinksConfig::fromList(parseJson(
        R"([{"name": "帮助", "url": "https://h.example", "iconDark": "d.png", "iconSvgLight": "<svg/>"}])"));
    ASSERT_EQ(links.items.size(), 1);
    EXPECT_EQ(links.items[0].name, QStringLiteral("帮助"));
    EXPECT_EQ(links.items[0].iconDark, std::optional<QString>(QStringLiteral("d.png")));
    EXPECT_EQ(links.items[0].iconSvgLight, std::optional<QString>(QStringLiteral("<svg/>")));
    EXPECT_FALSE(links.items[0].iconLight.has_value());

    EXPECT_THROW(QuickLinksSource::fromValue(parseJson(R"({"url": 5})")), ConfigReadError);
    // The type of "dns" is checked although "items" is present and would take precedence.
    EXPECT_THROW(QuickLinksSource::fromValue(parseJson(R"({"dns": true, "items": []})")), ConfigReadError);
}
