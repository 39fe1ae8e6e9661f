/*
 * Reads the panel API settings from JSON, writes them back and renders them for logs. Reading
 * accepts the URLs as an array or as one comma-separated text, and both forms go through
 * appendUrl, which fills the plain list and the marked list together. Writing leaves out values
 * that equal their defaults where reading restores them.
 */
#include "config/api_settings.h"

namespace app {
namespace {

QString bracketed(const QStringList& list)
{
    return QLatin1Char('[') + list.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Keeps urls and urlItems in step, with the same order and the same stripped text. An empty url
// adds to neither.
void appendUrl(ApiSettings& settings, const ApiUrlItem& item)
{
    if (item.url.isEmpty())
        return;
    ApiUrlItem entry = item;
    entry.url = ConfigJson::withoutTrailingSlashes(entry.url);
    settings.urls.append(entry.url);
    settings.urlItems.append(entry);
}

}  // namespace

Json ApiUrlItem::toJson() const
{
    Json out = Json::object();
    out["url"] = ConfigJson::toStd(url);
    // Left out when false, because fromJson takes a missing mark as false.
    if (isSubscription)
        out["isSubscription"] = true;
    return out;
}

ApiUrlItem ApiUrlItem::fromJson(const Json& element)
{
    ApiUrlItem item;
    if (element.is_string()) {
        item.url = ConfigJson::toQString(element.get_ref<const std::string&>());
    } else if (element.is_object()) {
        item.url = ConfigJson::text(element, "url", QString(), "apiSettings.urls.url");
        item.isSubscription = ConfigJson::boolean(element, "isSubscription", false, "apiSettings.urls.isSubscription");
    }
    return item;
}

ApiSettings ApiSettings::fromJson(const Json& value)
{
    ApiSettings settings;
    if (value.is_null())
        return settings;
    if (!value.is_object())
        ConfigJson::fail("apiSettings", "an object");

    const Json& urls = ConfigJson::member(value, "urls");
    if (urls.is_array()) {
        for (const Json& element : urls)
            appendUrl(settings, ApiUrlItem::fromJson(element));
    } else if (urls.is_string() && !urls.get_ref<const std::string&>().empty()) {
        // The text "a, b,,c" gives a, b and c: pieces are trimmed, and appendUrl drops the empty
        // one. This form cannot carry a subscription mark.
        const QStringList items = ConfigJson::toQString(urls.get_ref<const std::string&>()).split(QLatin1Char(','));
        for (const QString& item : items)
            appendUrl(settings, ApiUrlItem{item.trimmed(), false});
    }

    const Json& subscriptionUrls = ConfigJson::member(value, "subscriptionUrls");
    if (subscriptionUrls.is_array()) {
        for (const Json& element : subscriptionUrls) {
            // Elements that are empty or not texts are skipped without an error.
            if (element.is_string() && !element.get_ref<const std::string&>().empty())
                settings.subscriptionUrls.append(ConfigJson::withoutTrailingSlashes(ConfigJson::toQString(element.get_ref<const std::string&>())));
        }
    }

    settings.key = ConfigJson::text(value, "key", QString(), "apiSettings.key");
    settings.path = ConfigJson::text(value, "path", QString(), "apiSettings.path");
    // This default must match the member's initial value and the comparison in toJson, or an
    // omitted prefix would read back differently.
    settings.subscriptionPrefix = ConfigJson::text(value, "subscriptionPrefix", QStringLiteral("/sub"), "apiSettings.subscriptionPrefix");
    return settings;
}

Json ApiSettings::toJson() const
{
    Json out = Json::object();
    Json list = Json::array();
    // Written from urlItems, so a value with just urls filled, like the built-in default, gives an
    // empty array.
    for (const ApiUrlItem& item : urlItems)
        list.push_back(item.toJson());
    out["urls"] = std::move(list);
    out["key"] = ConfigJson::toStd(key);
    out["path"] = ConfigJson::toStd(path);
    if (!subscriptionUrls.isEmpty())
        out["subscriptionUrls"] = ConfigJson::textList(subscriptionUrls);
    if (subscriptionPrefix != QLatin1String("/sub"))
        out["subscriptionPrefix"] = ConfigJson::toStd(subscriptionPrefix);
    return out;
}

QString ApiSettings::toString() const
{
    // One arg() call with all the values substitutes in a single pass, so a "%1" inside a URL is
    // not replaced.
    return QStringLiteral("ApiSettings(urls: %1, key: %2, path: %3, subscriptionUrls: %4, subscriptionPrefix: %5)")
        .arg(bracketed(urls), key.isEmpty() ? QString() : QStringLiteral("*****"), path, bracketed(subscriptionUrls),
             subscriptionPrefix);
}

}  // namespace app
