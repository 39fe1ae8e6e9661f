#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// One coupon of the user. Type 1: value is an amount in cents; type 2: a percentage off.
struct Coupon {
    qint64 id = 0;
    QString code;
    std::optional<QString> name;
    qint64 type = 1;
    qint64 value = 0;
    std::optional<QStringList> limitPlanIds;  // none: every plan
    std::optional<QStringList> limitPeriod;   // price keys; none: every period
    qint64 startedAt = 0;
    qint64 endedAt = 0;

    static Coupon fromJson(const PanelJson::Json& object);
    static QList<Coupon> listFromJson(const PanelJson::Json& value);
};

// The answer of a coupon check, with the meanings of Coupon.
struct CouponCheckResult {
    std::optional<qint64> type;
    std::optional<qint64> value;

    static CouponCheckResult fromJson(const PanelJson::Json& object);
};

}  // namespace app
