/*
 * Keeps the IDs of read notices in one list in memory, filled from the secure storage when first
 * needed and saved whole as a JSON array after an addition. The queries and markRead() await
 * readIds() before they use the list. Errors from reading or saving are logged and not passed on
 * to the caller.
 */
#include "config/notice_storage.h"

#include "config/secure_storage.h"
#include "log/log.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace app {

namespace {

const QString kReadNoticeIds = QStringLiteral("read_notice_ids");

// Log form of the list: 3 and 7 give "{3, 7}", an empty list "{}".
QString setText(const QList<qint64>& ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QList<qint64> parseIds(const QString& text)
{
    const auto json = nlohmann::json::parse(text.toStdString());
    if (!json.is_array())
        throw std::runtime_error("已读列表不是 JSON 数组");
    QList<qint64> ids;
    for (const auto& item : json) {
        // A number with a fraction part, even 1.0, is refused, and one bad item rejects the whole
        // list.
        if (!item.is_number_integer())
            throw std::runtime_error("已读列表含有非整数项: " + item.dump());
        const qint64 id = item.get<qint64>();
        // Drops duplicates and keeps the first position: [5,3,5] becomes 5, 3.
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

}  // namespace

NoticeStorage::NoticeStorage(SecureStorage* storage) : store(storage) {}

NoticeStorage& NoticeStorage::instance()
{
    static NoticeStorage* notices = new NoticeStorage();
    return *notices;
}

SecureStorage& NoticeStorage::storage()
{
    return store ? *store : SecureStorage::instance();
}

QCoro::Task<QList<qint64>> NoticeStorage::readIds()
{
    // QCoro's co_return moves from a non-const lvalue: hand out copies of the held set.
    if (readSet)
        co_return QList<qint64>(*readSet);
    QList<qint64> ids;
    try {
        const std::optional<QString> stored = co_await storage().read(kReadNoticeIds);
        if (stored && !stored->isEmpty())
            ids = parseIds(*stored);
    } catch (const std::exception& e) {
        logLine(u"NoticeStorage", QStringLiteral("读取已读状态失败: ") + QString::fromUtf8(e.what()));
        // The empty list is then held like a successful result, so later calls do not repeat the
        // read.
        ids.clear();
    }
    // A second caller may have finished the read while this one waited; the first result stays.
    if (!readSet) {
        readSet = ids;
        logLine(u"NoticeStorage", QStringLiteral("已读公告: ") + setText(*readSet));
    }
    co_return QList<qint64>(*readSet);
}

QCoro::Task<bool> NoticeStorage::isRead(qint64 id)
{
    const QList<qint64> ids = co_await readIds();
    co_return ids.contains(id);
}

QCoro::Task<> NoticeStorage::markRead(qint64 id)
{
    try {
        // The result is not needed; the wait makes sure that readSet has a value before it is
        // dereferenced below.
        co_await readIds();
        if (readSet->contains(id))
            co_return;
        // Added before the save is awaited, so isRead() sees the ID at once and a second call for
        // it returns early. If the save fails, the ID stays in memory and goes out with the next
        // save, which writes the full list.
        readSet->append(id);
        nlohmann::json list = nlohmann::json::array();
        for (qint64 each : *readSet)
            list.push_back(each);
        co_await storage().write(kReadNoticeIds, QString::fromStdString(list.dump()));
        logLine(u"NoticeStorage", QStringLiteral("标记公告 %1 为已读").arg(id));
    } catch (const std::exception& e) {
        logLine(u"NoticeStorage", QStringLiteral("标记已读失败: ") + QString::fromUtf8(e.what()));
    }
}

// The list is taken by value so that it lives in the coroutine's frame; a reference could dangle
// while the read is awaited.
QCoro::Task<bool> NoticeStorage::hasUnread(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return false;
    const QList<qint64> read = co_await readIds();
    // One missing ID decides: with 1 and 2 read, asking for 2 and 3 gives true.
    for (qint64 id : ids) {
        if (!read.contains(id))
            co_return true;
    }
    co_return false;
}

}  // namespace app
