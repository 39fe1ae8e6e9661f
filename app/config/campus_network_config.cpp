/*
 * Reads the campus network section, a list of domain-to-IP mappings, and writes it back as JSON.
 * sourceFromValue sorts the raw value into an inline list, a URL or a DNS name; fromSectionValue
 * reuses an inline list found that way or parses the value itself. Lists pass through
 * fromJsonArray, which keeps valid mappings only, and fromJson leads there too. Values of the
 * wrong type are reported through ConfigJson::fail.
 */
#include "config/campus_network_config.h"

#include "log/log.h"
#include "log/redaction.h"

namespace app {
namespace {

const QString kAppConfigTag = QStringLiteral("AppConfig");
const QString kConfigTag = QStringLiteral("CampusNetworkConfig");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString valueText(const Json& value)
{
    return redaction::forLog(value);
}

}  // namespace

CampusMapping CampusMapping::fromJson(const Json& object)
{
    CampusMapping mapping;
    mapping.domain = ConfigJson::text(object, "domain", QString(), "campusNetwork.domain");
    mapping.ip = ConfigJson::text(object, "ip", QString(), "campusNetwork.ip");
    return mapping;
}

Json CampusMapping::toJson() const
{
    Json out = Json::object();
    out["domain"] = ConfigJson::toStd(domain);
    out["ip"] = ConfigJson::toStd(ip);
    return out;
}

bool CampusNetworkConfig::isEnabled() const
{
    // fromJsonArray stores valid mappings only, so one entry is enough there; the check of each
    // entry matters for lists filled in another way.
    for (const CampusMapping& mapping : mappings) {
        if (mapping.isValid())
            return true;
    }
    return false;
}

ConfigSource<CampusNetworkConfig> CampusNetworkConfig::sourceFromValue(const Json& value)
{
    ConfigSource<CampusNetworkConfig> source;
    if (value.is_array()) {
        source.inlineSection = fromJsonArray(value);
    } else if (value.is_string()) {
        const QString text = ConfigJson::toQString(value.get_ref<const std::string&>());
        if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            source.url = text;
        else if (!text.isEmpty())
            source.dns = text;
    } else if (value.is_object()) {
        const auto url = ConfigJson::optText(value, "url", "campusNetwork.url");
        const auto dns = ConfigJson::optText(value, "dns", "campusNetwork.dns");
        const Json& mappings = ConfigJson::member(value, "mappings");
        // A list wins over url and dns, even an empty one: {"dns": "a", "mappings": []} gives an
        // inline section with no mappings and no remote source.
        if (mappings.is_array()) {
            source.inlineSection = fromJsonArray(mappings);
        } else {
            if (!mappings.is_null())
                ConfigJson::fail("campusNetwork.mappings", "a list");
            source.url = url;
            source.dns = dns;
        }
    }
    return source;
}

CampusNetworkConfig CampusNetworkConfig::fromSectionValue(const Json& value, const ConfigSource<CampusNetworkConfig>* source)
{
    // An inline section already parsed into the source is returned as it is, which spares a second
    // parse and its log lines; an empty one counts too.
    if (source && source->inlineSection)
        return *source->inlineSection;
    logLine(kAppConfigTag, QStringLiteral("解析 campusNetwork: type=%1, value=%2").arg(ConfigJson::typeName(value), valueText(value)));
    if (value.is_null() || value.is_string()) {
        logLine(kAppConfigTag, QStringLiteral("campusNetwork 为空或字符串，返回空配置"));
        return CampusNetworkConfig();
    }
    if (value.is_array()) {
        logLine(kAppConfigTag, QStringLiteral("campusNetwork 是数组，解析 %1 项").arg(value.size()));
        CampusNetworkConfig config = fromJsonArray(value);
        logLine(kAppConfigTag, QStringLiteral("campusNetwork 解析完成: %1 条映射, isEnabled=%2")
                                   .arg(QString::number(config.mappings.size()), boolText(config.isEnabled())));
        return config;
    }
    // An object without an inline list, such as {"dns": "a"}, ends here with no mappings, since it
    // only names where they are to be loaded from.
    logLine(kAppConfigTag, QStringLiteral("campusNetwork 未知类型，返回空配置"));
    return CampusNetworkConfig();
}

CampusNetworkConfig CampusNetworkConfig::fromJsonArray(const Json& list)
{
    if (!list.is_array())
        ConfigJson::fail("campusNetwork", "a list");
    logLine(kConfigTag, QStringLiteral("fromJsonArray 输入: %1 项").arg(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
        logLine(kConfigTag, QStringLiteral("  [%1] %2: %3").arg(QString::number(i), ConfigJson::typeName(list[i]), valueText(list[i])));
    CampusNetworkConfig config;
    for (const Json& element : list) {
        if (!element.is_object())
            ConfigJson::fail("campusNetwork", "a list of objects");
        const CampusMapping mapping = CampusMapping::fromJson(element);
        logLine(kConfigTag, QStringLiteral("  解析: domain=%1, ip=%2, isValid=%3")
                                .arg(mapping.domain, mapping.ip, boolText(mapping.isValid())));
        // An object that fails isValid is left out without an error, whereas an element that is no
        // object is reported by the check above. Three objects of which one is invalid give two
        // mappings.
        if (mapping.isValid())
            config.mappings.append(mapping);
    }
    logLine(kConfigTag, QStringLiteral("fromJsonArray 结果: %1 条有效映射").arg(config.mappings.size()));
    return config;
}

CampusNetworkConfig CampusNetworkConfig::fromJson(const Json& object)
{
    const Json& mappings = ConfigJson::member(object, "mappings");
    // A null "mappings" counts as an empty list, while another value that is no list is passed on
    // and reported by fromJsonArray.
    if (mappings.is_null())
        return fromJsonArray(Json::array());
    return fromJsonArray(mappings);
}

Json CampusNetworkConfig::toJson() const
{
    Json list = Json::array();
    for (const CampusMapping& mapping : mappings)
        list.push_back(mapping.toJson());
    Json out = Json::object();
    // The list is wrapped in an object under "mappings", the shape that fromJson reads back.
    out["mappings"] = std::move(list);
    return out;
}

void CampusNetworkConfig::logMappings() const
{
    const QString tag = QStringLiteral("CampusNetwork");
    if (mappings.isEmpty()) {
        logLine(tag, QStringLiteral("未配置域名映射"));
        return;
    }
    logLine(tag, QStringLiteral("域名映射 (%1 条):").arg(mappings.size()));
    for (const CampusMapping& mapping : mappings)
        logLine(tag, QStringLiteral("  %1 → %2").arg(mapping.domain, mapping.ip));
}

}  // namespace app
