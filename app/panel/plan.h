#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One priced period of a plan: the price key ("month_price", ...), its label and the price in cents.
struct PlanPeriod {
    QString key;
    QString label;
    qint64 price = 0;
};

// A purchasable plan of a V2Board-style panel. Prices are in cents, traffic in GB.
struct Plan {
    qint64 id = 0;
    std::optional<qint64> groupId;
    QString name;
    std::optional<QString> content;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;
    qint64 transferEnable = 0;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> resetTrafficMethod;
    std::optional<qint64> sort;
    bool show = true;

    // Raises ModelReadError on a missing "id" or "name", a mistyped strict field, or a "prices" that
    // is neither an object nor null.
    static Plan fromJson(const PanelJson::Json& object);
    PanelJson::Json toJson() const;
    QString toString() const;

    // The periods whose price is present and above 0, month to one-time (never the reset).
    QList<PlanPeriod> availablePeriods() const;
    // The smallest period price above 0, none when there is none.
    std::optional<qint64> lowestPrice() const;
    // "<n> GB" below 1024 GB, else "<n/1024 with one decimal> TB".
    QString transfer() const;

    // A list gives the shown plans in reply order (each element must be an object); anything else
    // gives an empty list.
    static QList<Plan> listFromJson(const PanelJson::Json& value);
};

}  // namespace app
