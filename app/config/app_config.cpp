/*
 * Turns the configuration document into one AppConfig and back. Reading runs the sections one
 * after another through guarded readers that share an error collector, so a bad section takes its
 * fallback while the others still load; four plain values are read unguarded at the end. Writing
 * prefers the configured source of a section to its resolved content, and AppConfigService hashes
 * that written form to detect changes. Replacing a section therefore copies the record and leaves
 * its source alone.
 */
#include "config/app_config.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <functional>

namespace app {
namespace {

// Passes on a reference without copying. fromJson holds several of these across two readers, so
// the document must outlive the call.
const Json& at(const Json& document, const char* key)
{
    return ConfigJson::member(document, key);
}

QString bracketed(const QStringList& list)
{
    return QLatin1Char('[') + list.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Keeps the order of the records; an empty list gives an empty array, not null.
template <typename Record>
Json listJson(const QList<Record>& records)
{
    Json out = Json::array();
    for (const Record& record : records)
        out.push_back(record.toJson());
    return out;
}

// An unset value becomes null, which keeps its key in the document and distinct from false.
Json optionalJson(const std::optional<bool>& value)
{
    return value ? Json(*value) : Json();
}

}  // namespace

QString AppConfig::placeholderApiUrl()
{
    return QStringLiteral("https://api.example.com/v1/");
}

// Built once on first use and kept until the program ends, so callers may hold the reference. Just
// urls is filled, not urlItems, so toJson writes no URL for the placeholder.
const AppConfig& AppConfig::builtinDefault()
{
    static const AppConfig config = [] {
        AppConfig c;
        c.apiSettings.urls = QStringList{placeholderApiUrl()};
        return c;
    }();
    return config;
}

ConfigParseResult AppConfig::fromJson(const Json& document)
{
    if (!document.is_object())
        throw ConfigReadError("configuration document: expected an object");

    ConfigParseErrors errors;
    AppConfig c;
    // The fallbacks come from a plain AppConfig, not from builtinDefault(): a failed "apiSettings"
    // ends with no URLs rather than with the placeholder.
    const AppConfig defaults;

    // Binds the shared error collector, so the calls below give just a key, a reader and a
    // fallback.
    const auto section = [&errors](const char* key, auto reader, auto fallback) {
        return safeParseSection(errors, QString::fromLatin1(key), reader, fallback);
    };

    c.features = section("features", [&] { return FeaturesConfig::fromJson(at(document, "features")); }, defaults.features);
    c.telegram = section("telegram", [&] { return TelegramConfig::fromJson(at(document, "telegram")); }, defaults.telegram);
    c.apiSettings = section("apiSettings", [&] { return ApiSettings::fromJson(at(document, "apiSettings")); }, defaults.apiSettings);
    c.panelType = section("panelType", [&] { return panelTypeFromConfigValue(at(document, "panelType")); }, PanelType::v2board);

    const Json& updateInfo = at(document, "updateInfo");
    // The same value is read twice with this reader: once as a source to be written back, once as
    // the section's content. The two readings have separate names in the error report.
    const std::function<UpdateInfo(const Json&)> updateReader = &UpdateInfo::fromJson;
    c.updateInfoSource = safeParseSource<ConfigSource<UpdateInfo>>(
        errors, QStringLiteral("updateInfo.source"), [&] { return ConfigSource<UpdateInfo>::fromValue(updateInfo, updateReader); });
    c.updateInfo = section("updateInfo", [&] { return sectionFromValue(updateInfo, updateReader); }, defaults.updateInfo);

    c.officialWebsites = section("officialWebsites", [&] { return readOfficialWebsites(at(document, "officialWebsites")); },
                                 defaults.officialWebsites);
    c.customerService = section("customerService", [&] { return CustomerServiceConfig::fromJson(at(document, "customerService")); },
                                defaults.customerService);
    // This reader gets the whole document, where the other sections get a single member.
    c.clashRulesUrls = section("clashRulesUrls", [&] { return readClashRulesUrls(document); }, defaults.clashRulesUrls);
    // A text such as "NaN" raises in the reader, and the guard turns that into 0 plus a reported
    // section.
    c.delayReductionPercent = section("delayReductionPercent",
                                      [&] { return readDelayReductionPercent(at(document, "delayReductionPercent")); }, 0);
    c.inviteUrls = section("inviteUrls", [&] { return readInviteUrls(at(document, "inviteUrls")); }, defaults.inviteUrls);
    c.faka = section("faka", [&] { return FakaConfig::fromJson(at(document, "faka")); }, defaults.faka);
    c.preProxy = section("preProxy", [&] { return PreProxyConfig::fromJson(at(document, "preProxy")); }, defaults.preProxy);
    c.subscriptionParams = section("subscriptionParams",
                                   [&] { return readSubscriptionParams(at(document, "subscriptionParams")); }, QStringList());
    c.notices = section("notices", [&] { return NoticesConfig::fromSectionValue(at(document, "notices")); }, defaults.notices);

    const Json& theme = at(document, "theme");
    const std::function<ThemeConfig(const Json&)> themeReader = &ThemeConfig::fromJson;
    c.themeSource = safeParseSource<ConfigSource<ThemeConfig>>(
        errors, QStringLiteral("theme.source"), [&] { return ConfigSource<ThemeConfig>::fromValue(theme, themeReader); });
    c.theme = section("theme", [&] { return ThemeConfig::fromSectionValue(theme); }, defaults.theme);

    const Json& sspanel = at(document, "sspanelMetronConfig");
    const std::function<SSPanelConfig(const Json&)> sspanelReader = &SSPanelConfig::fromJson;
    c.sspanelMetronConfigSource = safeParseSource<ConfigSource<SSPanelConfig>>(
        errors, QStringLiteral("sspanelMetronConfig.source"),
        [&] { return ConfigSource<SSPanelConfig>::fromValue(sspanel, sspanelReader); });
    c.sspanelMetronConfig = section("sspanelMetronConfig", [&] { return SSPanelConfig::fromSectionValue(sspanel); },
                                    defaults.sspanelMetronConfig);
    c.sspanelPaymentMethods = section("sspanelPaymentMethods",
                                      [&] { return SSPanelConfig::readPaymentMethods(at(document, "sspanelPaymentMethods")); },
                                      defaults.sspanelPaymentMethods);
    c.sspanelMetronShop = section("sspanelMetronShop",
                                  [&] { return SSPanelConfig::readShopClasses(at(document, "sspanelMetronShop")); },
                                  defaults.sspanelMetronShop);

    const Json& campus = at(document, "campusNetwork");
    c.campusNetworkSource = safeParseSource<ConfigSource<CampusNetworkConfig>>(
        errors, QStringLiteral("campusNetwork.source"), [&] { return CampusNetworkConfig::sourceFromValue(campus); });
    // campusNetworkSource must be assigned before this reader runs, because the section is built
    // with a pointer to it, or with null when there is no source.
    c.campusNetwork = section("campusNetwork", [&] {
        return CampusNetworkConfig::fromSectionValue(campus, c.campusNetworkSource ? &*c.campusNetworkSource : nullptr);
    }, defaults.campusNetwork);

    // These four are read without a guard: a wrong type makes the whole document unreadable.
    c.enableCheckin = ConfigJson::optBool(at(document, "enableCheckin"), "enableCheckin");
    c.enableCoupon = ConfigJson::optBool(at(document, "enableCoupon"), "enableCoupon");
    c.enableGiftcard = ConfigJson::optBool(at(document, "enableGiftcard"), "enableGiftcard");
    c.customUserAgent = ConfigJson::optText(at(document, "customUserAgent"), "customUserAgent");

    ConfigParseResult result;
    result.config = std::move(c);
    // Taken after the last guarded section, when the collector is complete.
    result.failedSectionCount = static_cast<int>(errors.count());
    result.failedSectionNames = errors.recorded();
    return result;
}

Json AppConfig::toJson() const
{
    Json out = Json::object();
    out["apiSettings"] = apiSettings.toJson();
    out["panelType"] = ConfigJson::toStd(panelTypeJsonValue(panelType));
    out["features"] = features.toJson();
    out["telegram"] = telegram.toJson();
    out["enableCheckin"] = optionalJson(enableCheckin);
    out["enableCoupon"] = optionalJson(enableCoupon);
    out["enableGiftcard"] = optionalJson(enableGiftcard);
    // A source wins over the content. After copyWith has replaced updateInfo, the written text
    // still shows the source, so the fingerprint does not change with fetched content.
    out["updateInfo"] = updateInfoSource ? updateInfoSource->toJson() : updateInfo.toJson();
    out["officialWebsites"] = listJson(officialWebsites);
    out["customerService"] = customerService.toJson();
    out["clashRulesUrls"] = listJson(clashRulesUrls);
    out["delayReductionPercent"] = delayReductionPercent;
    out["customUserAgent"] = customUserAgent ? Json(ConfigJson::toStd(*customUserAgent)) : Json();
    out["inviteUrls"] = listJson(inviteUrls);
    out["faka"] = faka.toJson();
    out["preProxy"] = preProxy.toJson();
    out["subscriptionParams"] = ConfigJson::textList(subscriptionParams);
    out["notices"] = notices.toJson();
    out["theme"] = themeSource ? themeSource->toJson(/*writeEncrypted=*/false) : theme.toJson();
    // Without a source the key is left out, even when sspanelMetronConfig has content.
    if (sspanelMetronConfigSource)
        out["sspanelMetronConfig"] = sspanelMetronConfigSource->toJson();
    // This list and the next are left out when empty, unlike officialWebsites, which is written as
    // an empty array.
    if (!sspanelPaymentMethods.isEmpty())
        out["sspanelPaymentMethods"] = listJson(sspanelPaymentMethods);
    if (!sspanelMetronShop.isEmpty())
        out["sspanelMetronShop"] = listJson(sspanelMetronShop);
    // The campus network is never written: it is fetched again on demand.
    return out;
}

// Starts from a full copy and moves in the sections that are set. The matching source members stay
// as they were, so a replaced section keeps its configured origin.
AppConfig AppConfig::copyWith(AppConfigReplacement replacement) const
{
    AppConfig copy = *this;
    if (replacement.theme)
        copy.theme = std::move(*replacement.theme);
    if (replacement.updateInfo)
        copy.updateInfo = std::move(*replacement.updateInfo);
    if (replacement.sspanelMetronConfig)
        copy.sspanelMetronConfig = std::move(*replacement.sspanelMetronConfig);
    if (replacement.campusNetwork)
        copy.campusNetwork = std::move(*replacement.campusNetwork);
    return copy;
}

QString AppConfig::toString() const
{
    // The app:: qualifier is needed because the member toString hides the free function for panel
    // types. The API key is masked by ApiSettings::toString.
    return QStringLiteral("AppConfig(apiSettings: %1, panelType: %2, features: %3, updateInfo: %4)")
        .arg(apiSettings.toString(), app::toString(panelType), features.toString(), updateInfo.toString());
}

QString ConfigParseResult::toString() const
{
    if (failedSectionCount == 0)
        return QStringLiteral("ConfigParseResult: 完全解析成功");
    // The count is made a text so that both values fit one arg() call, which does not rescan
    // section names for placeholders.
    return QStringLiteral("ConfigParseResult: %1 个字段解析失败 %2").arg(QString::number(failedSectionCount), bracketed(failedSectionNames));
}

// Converts first, then truncates, then clamps: 12.9 gives 12, "-5" gives 0, 250 gives 100 and
// "abc" gives 0, while "1e999" raises.
int readDelayReductionPercent(const Json& value)
{
    double number = 0;
    // A JSON boolean is not a number here and ends as 0.
    if (value.is_number_integer() || value.is_number_float()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        const QString text = ConfigJson::toQString(value.get_ref<const std::string&>()).trimmed();
        // Guards strtod, which would also take hexadecimal text or stop quietly at trailing
        // letters. "5." and ".5" match; "." and "0x10" do not and give 0.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        // The spelling is case-sensitive, so "NaN" raises but "nan" counts as other text and gives
        // 0.
        static const QRegularExpression notFinite(QStringLiteral("^[+-]?(NaN|Infinity)$"));
        if (decimal.match(text).hasMatch()) {
            // strtod gives an infinity on overflow ("1e999"), which cannot be truncated below.
            number = std::strtod(text.toLatin1().constData(), nullptr);
        } else if (notFinite.match(text).hasMatch()) {
            ConfigJson::fail("delayReductionPercent", "a finite number");
        } else {
            return 0;
        }
    } else {
        return 0;
    }
    if (!std::isfinite(number))
        ConfigJson::fail("delayReductionPercent", "a finite number");
    // Truncation goes toward zero, so 100.9 becomes 100 and -0.5 ends as 0.
    number = std::trunc(number);
    if (number < 0)
        return 0;
    if (number > 100)
        return 100;
    // The value lies within 0..100 here, so the conversion cannot overflow.
    return static_cast<int>(number);
}

QStringList readSubscriptionParams(const Json& value)
{
    QStringList params;
    if (value.is_array()) {
        for (const Json& element : value) {
            const auto text = ConfigJson::optText(element, "subscriptionParams");
            // An element that is not a text raises here, before the optional is dereferenced
            // below. One such element fails the whole list instead of being skipped.
            if (!element.is_string())
                ConfigJson::fail("subscriptionParams", "a list of texts");
            if (!text->isEmpty() && text->contains(QLatin1Char('=')))
                params.append(*text);
        }
    } else if (value.is_string()) {
        // The text "a=1& b=2&&c" gives "a=1" and "b=2": the empty piece and the one without "="
        // are dropped. Pieces are trimmed here, while list elements are kept as written.
        const QStringList pieces = ConfigJson::toQString(value.get_ref<const std::string&>()).split(QLatin1Char('&'));
        for (const QString& raw : pieces) {
            const QString piece = raw.trimmed();
            if (!piece.isEmpty() && piece.contains(QLatin1Char('=')))
                params.append(piece);
        }
    }
    return params;
}

}  // namespace app
