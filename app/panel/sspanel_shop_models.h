#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace app {

// One shop item of "/getusershops" ("shops" list). "content" is a text holding a JSON object.
struct SSPanelShopItem {
    qint64 id = 0;
    QString name;
    double price = 0;  // yuan
    qint64 bandwidth = 0;
    std::optional<qint64> expire;  // days
    std::optional<qint64> shopClass;
    std::optional<QString> description;

    static SSPanelShopItem fromJson(const nlohmann::ordered_json& object);
};

// One plan of the shop screen: a user class with up to five periods.
struct SSPanelPlan {
    struct Period {
        std::optional<qint64> price;  // cents
        std::optional<qint64> shopId;
        std::optional<qint64> traffic;  // GB, configured plans only
    };

    qint64 classId = 0;
    QString name;
    std::optional<QString> description;
    qint64 traffic = 0;  // GB: the largest bandwidth of the periods

    // "month", "quarter", "half_year", "year", "onetime".
    static const QStringList& periodKeys();
    const Period& period(const QString& key) const;
    Period& period(const QString& key);
    std::optional<qint64> price(const QString& key) const { return period(key).price; }
    std::optional<qint64> shopId(const QString& key) const { return period(key).shopId; }
    std::optional<qint64> periodTraffic(const QString& key) const { return period(key).traffic; }

private:
    std::array<Period, 5> _periods;
};

// The reply of "/user/payment/purchase".
struct SSPanelPaymentResult {
    bool success = false;
    std::optional<QString> type;
    std::optional<QString> tradeNo;
    std::optional<QString> url;
    std::optional<QString> message;

    bool isUrlPayment() const { return type == QStringLiteral("url") && url.has_value(); }
    static SSPanelPaymentResult fromJson(const nlohmann::ordered_json& object);
};

// The reply of "/user/buy" and "/user/buy_traffic_package".
struct SSPanelBuyResult {
    bool success = false;
    std::optional<QString> message;

    static SSPanelBuyResult fromJson(const nlohmann::ordered_json& object);
};

// The reply of "/user/coupon_check".
struct SSPanelCouponResult {
    bool success = false;
    std::optional<QString> name;
    std::optional<QString> credit;  // the discount as the panel writes it, e.g. "8.5"
    std::optional<QString> message;

    // The first run of digits in the credit, 0 without one.
    int discountPercent() const;
    static SSPanelCouponResult fromJson(const nlohmann::ordered_json& object);
};

// A row of the payment table.
struct SSPanelPayRecord {
    qint64 id = 0;
    QString tradeNo;
    QString price = QStringLiteral("0");
    QString status;
    QString time;

    static SSPanelPayRecord fromJson(const nlohmann::ordered_json& object);
};

// A recharge code of the charge log.
struct SSPanelChargeCode {
    double amount = 0;
    std::optional<QString> timeUsed;
    qint64 type = 0;

    static SSPanelChargeCode fromJson(const nlohmann::ordered_json& object);
};

// A row of the bought-plans table.
struct SSPanelBoughtRecord {
    QString planName;
    QString price = QStringLiteral("0");
    QString time;
    QString renewal;
    QString trafficReset;
    qint64 used = 0;

    static SSPanelBoughtRecord fromJson(const nlohmann::ordered_json& object);
};

}  // namespace app
