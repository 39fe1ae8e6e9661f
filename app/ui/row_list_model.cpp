/*
 * Serves a list of role-to-value maps to a view as a flat Qt model. The role at index i of the
 * list given at construction has the number Qt::UserRole + 1 + i, and `data`, `roleNames` and
 * `setValue` must agree on that. Insertions, removals and resets happen between Qt's begin and end
 * calls, and `countChanged` follows only when the size differs.
 */
#include "row_list_model.h"

#include <QSet>

namespace app {

RowListModel::RowListModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent)
    , _roles(std::move(roles))
{
}

int RowListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Qt::UserRole + 1 gives index 0; built-in roles such as Qt::DisplayRole come out negative and
    // get an invalid value.
    const int at = role - Qt::UserRole - 1;
    if (at < 0 || at >= _roles.size())
        return {};
    return _rows.at(index.row()).value(QString::fromLatin1(_roles.at(at)));
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < _roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, _roles.at(i));
    return names;
}

QVariant RowListModel::value(int row, const QByteArray& role) const
{
    if (row < 0 || row >= count())
        return {};
    return _rows.at(row).value(QString::fromLatin1(role));
}

void RowListModel::setRows(QList<QVariantMap> rows)
{
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

void RowListModel::append(QList<QVariantMap> rows)
{
    if (rows.isEmpty())
        return;
    // The last index is inclusive: 2 rows appended to 3 are announced as 3 to 4.
    beginInsertRows(QModelIndex(), count(), count() + static_cast<int>(rows.size()) - 1);
    _rows.append(std::move(rows));
    endInsertRows();
    emit countChanged();
}

void RowListModel::update(QList<QVariantMap> rows, const QByteArray& key)
{
    const QString keyName = QString::fromLatin1(key);
    QSet<QString> wanted;
    for (const QVariantMap& row : rows)
        wanted.insert(row.value(keyName).toString());
    const int before = count();
    int at = 0;
    // Before each pass the first `at` rows already match the new list. From A B to B A, B is
    // inserted before A, A then matches, and the old B is left for the removal after the loop.
    for (QVariantMap& row : rows) {
        // Rows that are no longer in the list go before the next one is placed.
        int gone = at;
        while (gone < count() && !wanted.contains(_rows.at(gone).value(keyName).toString()))
            ++gone;
        if (gone > at) {
            beginRemoveRows(QModelIndex(), at, gone - 1);
            _rows.remove(at, gone - at);
            endRemoveRows();
        }
        if (at < count() && _rows.at(at).value(keyName) == row.value(keyName)) {
            if (_rows.at(at) != row) {
                _rows[at] = std::move(row);
                emit dataChanged(index(at), index(at));
            }
        } else {
            beginInsertRows(QModelIndex(), at, at);
            _rows.insert(at, std::move(row));
            endInsertRows();
        }
        ++at;
    }
    if (at < count()) {
        beginRemoveRows(QModelIndex(), at, count() - 1);
        _rows.remove(at, count() - at);
        endRemoveRows();
    }
    if (count() != before)
        emit countChanged();
}

void RowListModel::setValue(int row, const QByteArray& role, const QVariant& value)
{
    if (row < 0 || row >= count())
        return;
    // A role outside `_roles` is stored too, but has no number to announce.
    _rows[row].insert(QString::fromLatin1(role), value);
    const int at = static_cast<int>(_roles.indexOf(role));
    if (at >= 0)
        emit dataChanged(index(row), index(row), {Qt::UserRole + 1 + at});
}

}  // namespace app
