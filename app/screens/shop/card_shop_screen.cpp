/*
 * Fills the shop's entry page from FakaApi through two row models, with changed() announcing the
 * plain properties. A load fetches the categories and then the commodities of _selectedId; a
 * selection fetches commodities only. Both are coroutines that take a number from the shared
 * _ticket counter before their first wait. When the commodity reply or an error arrives they go on
 * only if that number is still the newest, so among overlapping requests the last one started
 * decides the commodity rows, the error and the end of loading.
 */
#include "card_shop_screen.h"

#include "card_shop_text.h"
#include "panel/faka_api.h"
#include "panel/network_exceptions.h"
#include "ui/navigation_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

// The text form of a failure: a refusal of the shop is its message.
QString errorForm(const std::exception& error)
{
    // The pointer form of dynamic_cast gives null for other exception types instead of throwing,
    // so those fall through to exceptionText().
    if (const auto* refusal = dynamic_cast<const FakaException*>(&error))
        return refusal->message();
    return exceptionText(error);
}

}  // namespace

CardShopScreen::CardShopScreen(QObject* parent)
    : QObject(parent)
    , _categoryRows({"categoryId", "name", "selected"})
    , _commodityRows({"commodityId", "name", "cover", "priceText", "stockText", "available"})
{
    // Puts the "全部" row in place before the first reply; _selectedId is still 0 here, so that row
    // starts out selected.
    setCategories({});
}

QString CardShopScreen::bodyState() const
{
    // An error wins even over rows that are already loaded. After that, old rows stay visible
    // during a reload, so the spinner shows only while loading with an empty commodity list.
    if (_error)
        return QStringLiteral("error");
    if (!_loading || _commodityRows.count() > 0)
        return QStringLiteral("content");
    return QStringLiteral("spinner");
}

QString CardShopScreen::stockBadge(const FakaCommodity& commodity)
{
    return commodity.isAvailable() ? QStringLiteral("有货") : QStringLiteral("缺货");
}

void CardShopScreen::setCategories(const QList<FakaCategory>& categories)
{
    _categories = categories;
    // Id 0 stands for all categories and matches the initial _selectedId.
    QList<QVariantMap> rows{{{QStringLiteral("categoryId"), qint64(0)}, {QStringLiteral("name"), QStringLiteral("全部")}}};
    for (const FakaCategory& category : categories)
        rows.append({{QStringLiteral("categoryId"), category.id}, {QStringLiteral("name"), category.name}});
    for (QVariantMap& row : rows)
        row.insert(QStringLiteral("selected"), row.value(QStringLiteral("categoryId")).toLongLong() == _selectedId);
    _categoryRows.setRows(std::move(rows));
}

void CardShopScreen::markSelection()
{
    // Changes one role in the existing rows instead of replacing them. With rows 0, 3 and 7 and
    // _selectedId 7, the flags become false, false, true.
    for (int i = 0; i < _categoryRows.count(); ++i)
        _categoryRows.setValue(i, "selected", _categoryRows.value(i, "categoryId").toLongLong() == _selectedId);
}

void CardShopScreen::setCommodities(const QList<FakaCommodity>& commodities)
{
    QList<QVariantMap> rows;
    for (const FakaCommodity& commodity : commodities) {
        // A commodity without a cover passes an empty string to coverUrl(), which gives "" back.
        rows.append({{QStringLiteral("commodityId"), commodity.id},
                     {QStringLiteral("name"), commodity.name},
                     {QStringLiteral("cover"), CardShopText::coverUrl(commodity.cover.value_or(QString()))},
                     {QStringLiteral("priceText"), fakaPriceText(commodity.price)},
                     {QStringLiteral("stockText"), stockBadge(commodity)},
                     {QStringLiteral("available"), commodity.isAvailable()}});
    }
    _commodityRows.setRows(std::move(rows));
}

void CardShopScreen::start()
{
    load();  // runs on its own; it checks that the page still exists after every wait
}

void CardShopScreen::retry()
{
    load();  // as start()
}

void CardShopScreen::select(qint64 categoryId)
{
    selectCategory(categoryId);  // runs on its own; only the newest selection stores its reply
}

QCoro::Task<> CardShopScreen::load()
{
    // The page may be destroyed during a wait; the QPointer then turns null, and no member may be
    // touched after that.
    QPointer<CardShopScreen> self(this);
    const quint64 ticket = ++_ticket;
    _loading = true;
    _error.reset();
    emit changed();
    try {
        const QList<FakaCategory> categories = co_await FakaApi::instance().getCategories();
        if (!self)
            co_return;
        // No ticket check is needed for the highlight: setCategories() reads the current
        // _selectedId, so a selection made during the wait stays marked.
        setCategories(categories);
        const QList<FakaCommodity> commodities = co_await FakaApi::instance().getCommodities(_selectedId);
        // The test of self comes first because reading _ticket needs a living object.
        if (!self || ticket != _ticket)
            co_return;
        setCommodities(commodities);
    } catch (const std::exception& error) {
        if (!self || ticket != _ticket)
            co_return;
        _error = errorForm(error);
    }
    _loading = false;
    emit changed();
}

QCoro::Task<> CardShopScreen::selectCategory(qint64 categoryId)
{
    QPointer<CardShopScreen> self(this);
    // If category 3 takes ticket 5 and category 7 then takes 6, the reply for 3 finds 5 != 6 and
    // ends. It leaves _loading alone, because that flag now belongs to the request for 7.
    const quint64 ticket = ++_ticket;
    _selectedId = categoryId;
    _loading = true;
    // The highlight moves at once, before the reply, while the old commodity rows stay until
    // setCommodities() replaces them.
    markSelection();
    emit changed();
    try {
        const QList<FakaCommodity> commodities = co_await FakaApi::instance().getCommodities(categoryId);
        if (!self || ticket != _ticket)
            co_return;
        setCommodities(commodities);
    } catch (const std::exception& error) {
        if (!self || ticket != _ticket)
            co_return;
        _error = errorForm(error);
    }
    _loading = false;
    emit changed();
}

void CardShopScreen::openCommodity(qint64 commodityId)
{
    NavigationService::instance().pushNamed(QStringLiteral("/faka/detail"),
                                            {{QStringLiteral("commodityId"), commodityId}});
}

void CardShopScreen::openOrderQuery()
{
    NavigationService::instance().pushNamed(QStringLiteral("/faka/query"));
}

void CardShopScreen::back()
{
    NavigationService::instance().pop();
}

}  // namespace app
