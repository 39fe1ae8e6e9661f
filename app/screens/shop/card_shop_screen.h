#pragma once

#include "panel/faka_models.h"
#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The card shop's entry page "账号商城" (route "/faka"): the categories in a column at the left ("全部"
// first) and the commodities of the selected one at the right; it leads to a commodity's detail and
// to the order query. Only the newest category request stores its reply: a slower earlier one is
// dropped, so the list always matches the highlighted category.
class CardShopScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CardShopScreenModel)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(qint64 selectedCategoryId READ selectedCategoryId NOTIFY changed)
    // What the body shows: "error", "content" or "spinner".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    // Roles: categoryId, name, selected.
    Q_PROPERTY(RowListModel* categories READ categories CONSTANT)
    // Roles: commodityId, name, cover (an http(s) address or ""), priceText, stockText, available.
    Q_PROPERTY(RowListModel* commodities READ commodities CONSTANT)

public:
    explicit CardShopScreen(QObject* parent = nullptr);

    bool loading() const { return _loading; }
    QString errorText() const { return _error.value_or(QString()); }
    bool hasError() const { return _error.has_value(); }
    qint64 selectedCategoryId() const { return _selectedId; }
    QString bodyState() const;
    QString title() const { return QStringLiteral("账号商城"); }
    RowListModel* categories() { return &_categoryRows; }
    RowListModel* commodities() { return &_commodityRows; }

    // The page came up: loads without waiting.
    Q_INVOKABLE void start();
    // "重试" and pull-to-refresh.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void select(qint64 categoryId);
    Q_INVOKABLE void openCommodity(qint64 commodityId);
    Q_INVOKABLE void openOrderQuery();
    Q_INVOKABLE void back();

    QCoro::Task<> load();
    QCoro::Task<> selectCategory(qint64 categoryId);

    // "有货" or "缺货".
    static QString stockBadge(const FakaCommodity& commodity);

signals:
    void changed();

private:
    void setCategories(const QList<FakaCategory>& categories);
    void setCommodities(const QList<FakaCommodity>& commodities);
    void markSelection();

    QList<FakaCategory> _categories;
    qint64 _selectedId = 0;
    bool _loading = true;
    std::optional<QString> _error;
    quint64 _ticket = 0;  // the newest commodity request
    RowListModel _categoryRows;
    RowListModel _commodityRows;
};

}  // namespace app
