/*
 * Reads the value of "quickLinks", which may be a list, a text or an object.
 * QuickLinksSource::fromValue picks the form and leaves lists to QuickLinksConfig::fromList, which
 * skips the entries that QuickLinkItem::fromJson cannot read. Other kinds of value give a source
 * with nothing set.
 */
#include "config/quick_links_config.h"

namespace app {
namespace {

QString requiredText(const Json& object, std::string_view key)
{
    // Both required keys report under the shared name "quickLinks.item", so the error does not
    // tell which of them is absent.
    const auto text = ConfigJson::optText(object, key, "quickLinks.item");
    if (!text)
        ConfigJson::fail("quickLinks.item", "a required text");
    return *text;
}

}  // namespace

QuickLinkItem QuickLinkItem::fromJson(const Json& object)
{
    QuickLinkItem item;
    item.name = requiredText(object, "name");
    item.iconDark = ConfigJson::optText(object, "iconDark", "quickLinks.item.iconDark");
    item.iconLight = ConfigJson::optText(object, "iconLight", "quickLinks.item.iconLight");
    item.iconSvgDark = ConfigJson::optText(object, "iconSvgDark", "quickLinks.item.iconSvgDark");
    item.iconSvgLight = ConfigJson::optText(object, "iconSvgLight", "quickLinks.item.iconSvgLight");
    item.url = requiredText(object, "url");
    return item;
}

QuickLinksConfig QuickLinksConfig::fromList(const Json& list)
{
    QuickLinksConfig config;
    if (!list.is_array())
        return config;
    for (const Json& element : list) {
        if (!element.is_object())
            continue;
        try {
            config.items.append(QuickLinkItem::fromJson(element));
        } catch (const std::exception&) {
            // An item that cannot be read is left out; the others stand.
        }
    }
    return config;
}

QuickLinksSource QuickLinksSource::fromValue(const Json& value)
{
    QuickLinksSource source;
    if (value.is_array()) {
        // The optional is set even when no element was readable; hasInlineItems therefore also
        // looks at the list.
        source.items = QuickLinksConfig::fromList(value);
    } else if (value.is_string()) {
        // The scheme decides: a text with an http or https prefix is a URL, any other non-blank
        // text a DNS name.
        const QString text = ConfigJson::toQString(value.get_ref<const std::string&>()).trimmed();
        if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://")))
            source.url = text;
        else if (!text.isEmpty())
            source.dns = text;
    } else if (value.is_object()) {
        // Both are read before "items" is looked at, so a wrong type here raises even if an inline
        // list is present.
        const auto url = ConfigJson::optText(value, "url", "quickLinks.url");
        const auto dns = ConfigJson::optText(value, "dns", "quickLinks.dns");
        const Json& items = ConfigJson::member(value, "items");
        // An inline list, even an empty one, takes precedence, and "url" and "dns" are then
        // ignored. Without it both may be set together.
        if (items.is_array()) {
            source.items = QuickLinksConfig::fromList(items);
        } else {
            source.url = url;
            source.dns = dns;
        }
    }
    return source;
}

}  // namespace app
