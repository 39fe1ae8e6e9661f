#pragma once

#include "panel/panel_json.h"

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace app {

// A refusal of the card shop: an HTTP status other than 200 ("HTTP 500") or a reply whose "code" is
// not 200 (the shop's message, "请求失败" without one). The text form is the message itself.
class FakaException : public std::runtime_error {
public:
    explicit FakaException(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

// The card shop's replies. "id" must be a JSON integer; every other key may be absent (or null) but,
// when present, must have its JSON kind, else the whole reply is refused with ModelReadError.

struct FakaCategory {
    qint64 id = 0;
    QString name;

    static FakaCategory fromJson(const PanelJson::Json& object);
};

struct FakaCommodity {
    qint64 id = 0;
    QString name;
    std::optional<QString> cover;  // image path below the shop, or a full address
    double price = 0;              // yuan
    qint64 stock = 0;              // card secrets in stock
    qint64 deliveryWay = 0;

    // In stock, or delivered otherwise than from the stock (deliveryWay 1).
    bool isAvailable() const { return deliveryWay == 1 || stock > 0; }

    static FakaCommodity fromJson(const PanelJson::Json& object);

protected:
    void readCommon(const PanelJson::Json& object);
};

struct FakaCommodityDetail : FakaCommodity {
    std::optional<QString> description;  // HTML
    bool passwordRequired = false;

    static FakaCommodityDetail fromJson(const PanelJson::Json& object);
};

struct FakaPayMethod {
    qint64 id = 0;
    QString name;

    static FakaPayMethod fromJson(const PanelJson::Json& object);
};

struct FakaTradeResult {
    QString tradeNo;
    double amount = 0;            // yuan
    std::optional<QString> url;   // payment page, absolute or below the shop
    std::optional<QString> secret;  // the card secret of an order that needs no payment

    // The order waits for payment on the shop's page.
    bool needsPayment() const { return amount > 0 && url.has_value(); }

    static FakaTradeResult fromJson(const PanelJson::Json& object);
};

struct FakaOrderCommodity {
    QString name;
    std::optional<QString> cover;

    static FakaOrderCommodity fromJson(const PanelJson::Json& object);
};

struct FakaOrder {
    QString tradeNo;
    double amount = 0;  // yuan
    qint64 status = 0;  // 1 paid, anything else awaiting payment
    std::optional<QString> createTime;
    std::optional<FakaOrderCommodity> commodity;

    bool isPaid() const { return status == 1; }

    static FakaOrder fromJson(const PanelJson::Json& object);
};

// "¥12.30": yuan with two decimals.
QString fakaPriceText(double yuan);

}  // namespace app
