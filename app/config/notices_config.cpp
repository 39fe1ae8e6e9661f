/*
 * Turns the "notices" section of the configuration into plain structs and back.
 * NoticesConfig::fromSectionValue reads the two switches, then passes each list element to
 * NoticeItemConfig::fromJson and keeps the items marked as shown. Writing follows the same path in
 * reverse, so a section that is read and written again no longer contains its hidden items.
 */
#include "config/notices_config.h"

namespace app {

NoticeItemConfig NoticeItemConfig::fromJson(const Json& object)
{
    NoticeItemConfig item;
    // Read before "id", which takes this value when it has none of its own: {"createdAt": 1000}
    // gives id 1000, and {} gives id 0.
    item.createdAt = ConfigJson::optInteger(object, "createdAt", "notices.items.createdAt");
    if (const auto id = ConfigJson::optInteger(object, "id", "notices.items.id"))
        item.id = *id;
    else
        item.id = item.createdAt.value_or(0);
    item.title = ConfigJson::text(object, "title", QString(), "notices.items.title");
    item.content = ConfigJson::text(object, "content", QString(), "notices.items.content");
    item.popup = ConfigJson::boolean(object, "popup", false, "notices.items.popup");
    item.show = ConfigJson::boolean(object, "show", true, "notices.items.show");
    return item;
}

Json NoticeItemConfig::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["title"] = ConfigJson::toStd(title);
    out["content"] = ConfigJson::toStd(content);
    out["popup"] = popup;
    out["show"] = show;
    // Without a creation time the key is left out, so that reading the output gives an empty
    // optional again and not 0.
    if (createdAt)
        out["createdAt"] = *createdAt;
    return out;
}

NoticesConfig NoticesConfig::fromSectionValue(const Json& value)
{
    NoticesConfig config;
    if (value.is_null())
        return config;
    if (!value.is_object())
        ConfigJson::fail("notices", "an object");
    config.fetchFromPanel = ConfigJson::boolean(value, "fetchFromPanel", true, "notices.fetchFromPanel");
    config.popupOnce = ConfigJson::boolean(value, "popupOnce", true, "notices.popupOnce");
    const Json& items = ConfigJson::member(value, "items");
    // Anything but a list is passed over and leaves no items, while one element in the list that
    // is not an object rejects the whole section.
    if (items.is_array()) {
        for (const Json& element : items) {
            if (!element.is_object())
                ConfigJson::fail("notices.items", "a list of objects");
            NoticeItemConfig item = NoticeItemConfig::fromJson(element);
            if (item.show)
                config.items.append(item);
        }
    }
    return config;
}

Json NoticesConfig::toJson() const
{
    Json out = Json::object();
    out["fetchFromPanel"] = fetchFromPanel;
    out["popupOnce"] = popupOnce;
    Json list = Json::array();
    for (const NoticeItemConfig& item : items)
        list.push_back(item.toJson());
    out["items"] = std::move(list);
    return out;
}

}  // namespace app
