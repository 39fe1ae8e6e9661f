/*
 * Converts notices between the panel's JSON, configured items and the in-memory model. Reading is
 * partly strict: the id is required and a mistyped text or number raises ModelReadError, while
 * tags and the show flag fall back to defaults. A list is read through the single-notice reader,
 * so one unreadable element fails the whole list.
 */
#include "panel/notice.h"

#include "config/notices_config.h"
#include "platform/clock.h"

namespace app {

using namespace PanelJson;

Notice Notice::fromJson(const Json& object)
{
    requireObject(object, "notice");
    Notice notice;
    notice.id = requiredInteger(object, "id");
    notice.title = text(object, "title").value_or(QString());
    notice.content = text(object, "content").value_or(QString());
    notice.imgUrl = text(object, "img_url");
    notice.tags = textList(member(object, "tags")).value_or(QStringList());
    // Among integers just 1 shows the notice; an absent, null or otherwise typed value keeps the
    // default true.
    const Json& show = member(object, "show");
    if (show.is_boolean())
        notice.show = show.get<bool>();
    else if (show.is_number_integer())
        notice.show = show.get<qint64>() == 1;
    notice.sort = integer(object, "sort");
    notice.createdAt = integer(object, "created_at").value_or(0);
    notice.updatedAt = integer(object, "updated_at").value_or(0);
    return notice;
}

Notice Notice::fromConfigItem(const NoticeItemConfig& item)
{
    Notice notice;
    // Equality compares ids alone, so the offset keeps configured item 3 (100003) from equalling
    // panel notice 3.
    notice.id = item.id + 100000;
    notice.title = item.title;
    notice.content = item.content;
    if (item.popup)
        notice.tags << QStringLiteral("弹窗");
    notice.show = item.show;
    // The clock value is divided down from milliseconds, since the notice times count seconds.
    const qint64 time = item.createdAt ? *item.createdAt : Clock::instance().nowMs() / 1000;
    notice.createdAt = time;
    notice.updatedAt = time;
    return notice;
}

Json Notice::toJson() const
{
    Json out = Json::object();
    out["id"] = id;
    out["title"] = toStd(title);
    out["content"] = toStd(content);
    out["img_url"] = orNull(imgUrl);
    out["tags"] = textArray(tags);
    out["show"] = show;
    out["sort"] = orNull(sort);
    out["created_at"] = createdAt;
    out["updated_at"] = updatedAt;
    return out;
}

QString Notice::toString() const
{
    return QStringLiteral("Notice(id: %1, title: %2)").arg(QString::number(id), title);
}

bool Notice::isPopup() const
{
    for (const QString& tag : tags) {
        // A substring match, so a longer tag holding this text also counts.
        if (tag.contains(QStringLiteral("弹窗")))
            return true;
    }
    return false;
}

NoticeList NoticeList::fromJson(const Json& object)
{
    requireObject(object, "notice list");
    NoticeList list;
    const Json& data = member(object, "data");
    // Null or absent data passes and gives an empty list.
    if (!data.is_null() && !data.is_array())
        throw ModelReadError("\"data\" must be a list");
    if (data.is_array()) {
        for (const Json& element : data)
            list.notices.append(Notice::fromJson(element));
    }
    list.total = integer(object, "total").value_or(list.notices.size());
    return list;
}

}  // namespace app
