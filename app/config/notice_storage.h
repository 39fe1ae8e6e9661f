#pragma once

#include <QCoroTask>
#include <QList>

#include <optional>

namespace app {

class SecureStorage;

// The ids of the notices that the user has read, kept as a JSON list of integers under
// "read_notice_ids" in the encrypted store. The set is read once, then only grows; its order is the
// order in which ids were added (the stored ones first).
class NoticeStorage {
public:
    explicit NoticeStorage(SecureStorage* storage = nullptr);  // nullptr: the process-wide store
    static NoticeStorage& instance();

    QCoro::Task<QList<qint64>> readIds();
    QCoro::Task<bool> isRead(qint64 id);
    QCoro::Task<> markRead(qint64 id);
    // False for an empty list, else whether any id of the list is not read yet.
    QCoro::Task<bool> hasUnread(QList<qint64> ids);

private:
    SecureStorage& storage();

    SecureStorage* store;
    std::optional<QList<qint64>> readSet;
};

}  // namespace app
