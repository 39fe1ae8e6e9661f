#pragma once

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

// A read-only list of rows for a view, each row a map from role name to value. The role names are
// fixed when the model is made; a row without a role gives an invalid value for it.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit RowListModel(QByteArrayList roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_rows.size()); }
    const QList<QVariantMap>& rows() const { return _rows; }
    // A row's value by role name (invalid outside the list).
    QVariant value(int row, const QByteArray& role) const;

    void setRows(QList<QVariantMap> rows);
    void append(QList<QVariantMap> rows);
    // Makes the list `rows` with the fewest changes, rows matched by their `key` role: a row that stays
    // is changed in place, new rows are inserted where they go and rows no longer there are removed.
    // A view keeps its place and the delegates of the rows that stay.
    void update(QList<QVariantMap> rows, const QByteArray& key);
    void setValue(int row, const QByteArray& role, const QVariant& value);

signals:
    void countChanged();

private:
    QByteArrayList _roles;
    QList<QVariantMap> _rows;
};

}  // namespace app
