/*
 * Serves a list of QVariantMap rows to views, with the role names given to the constructor as the
 * map keys. roleNames() numbers them from Qt::UserRole + 1 and data() undoes that numbering to
 * find the key. setRows() replaces the whole content in one model reset.
 */
#include "shop_list_model.h"

namespace app {

ShopListModel::ShopListModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent)
    , _roles(std::move(roles))
{
}

int ShopListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ShopListModel::data(const QModelIndex& index, int role) const
{
    // With the roles title and badge, Qt::UserRole + 2 gives column 1, so badge; Qt::DisplayRole
    // gives a negative column and an empty QVariant.
    const int column = role - Qt::UserRole - 1;
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || column < 0
        || column >= _roles.size())
        return {};
    return _rows.at(index.row()).value(QString::fromLatin1(_roles.at(column)));
}

QHash<int, QByteArray> ShopListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < _roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, _roles.at(i));
    return names;
}

QVariant ShopListModel::value(int row, const QByteArray& role) const
{
    if (row < 0 || row >= _rows.size())
        return {};
    return _rows.at(row).value(QString::fromLatin1(role));
}

void ShopListModel::setRows(QList<QVariantMap> rows)
{
    const bool countChanges = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

}  // namespace app
