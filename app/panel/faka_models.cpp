/*
 * Reads the card shop's JSON into plain structs and defines the exception for the shop's refusals.
 * Each reader makes sure it has an object, then copies the keys it keeps, with defaults for absent
 * ones. Several keys that are not kept are checked as well, so an unexpected kind fails the reply
 * early. A commodity and its detail share one reader for their common keys and take the stock from
 * different ones.
 */
#include "panel/faka_models.h"

namespace app {

using namespace PanelJson;

// The base class gets the text as UTF-8 for what(), and the QString is kept beside it so that
// message() needs no conversion back.
FakaException::FakaException(const QString& message)
    : std::runtime_error(message.toStdString())
    , _message(message)
{
}

namespace {

// A JSON number (integer or real) or absent.
std::optional<double> number(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    // Both 12 and 12.5 pass, while a price sent as the string "12.5" is refused.
    if (!value.is_number())
        throw ModelReadError("card shop: " + std::string(key) + " is not a number");
    return value.get<double>();
}

qint64 requiredId(const Json& object)
{
    requireObject(object, "card shop entry");
    const Json& id = member(object, "id");
    // The integer 3 passes; 3.0, "3" and an absent id are refused.
    if (!id.is_number_integer())
        throw ModelReadError("card shop: id is missing or not an integer");
    return id.get<qint64>();
}

// Checks the kind of a key that is not kept.
void checkText(const Json& object, std::string_view key)
{
    (void)text(object, key);
}

void checkInteger(const Json& object, std::string_view key)
{
    (void)integer(object, key);
}

}  // namespace

FakaCategory FakaCategory::fromJson(const Json& object)
{
    FakaCategory category;
    category.id = requiredId(object);
    category.name = text(object, "name").value_or(QString());
    checkText(object, "icon");
    checkInteger(object, "sort");
    return category;
}

// Fills the shared fields in place and leaves the stock alone, because its key differs. Each
// caller has to set the stock itself, otherwise it stays 0.
void FakaCommodity::readCommon(const Json& object)
{
    id = requiredId(object);
    name = text(object, "name").value_or(QString());
    cover = text(object, "cover");
    price = number(object, "price").value_or(0);
    deliveryWay = integer(object, "delivery_way").value_or(0);
    (void)number(object, "user_price");
    checkInteger(object, "category_id");
}

FakaCommodity FakaCommodity::fromJson(const Json& object)
{
    FakaCommodity commodity;
    commodity.readCommon(object);
    commodity.stock = integer(object, "card_count").value_or(0);
    return commodity;
}

FakaCommodityDetail FakaCommodityDetail::fromJson(const Json& object)
{
    FakaCommodityDetail detail;
    detail.readCommon(object);
    // The detail has its stock under "card", where a list entry uses "card_count".
    detail.stock = integer(object, "card").value_or(0);
    detail.description = text(object, "description");
    const Json& password = member(object, "password_status");
    // Only the integer 1 asks for a password. An absent key, true or "1" reads as no password and
    // raises no error.
    detail.passwordRequired = password.is_number_integer() && password.get<qint64>() == 1;
    checkInteger(object, "contact_type");
    checkText(object, "service_url");
    checkText(object, "service_qq");
    const Json& widget = member(object, "widget");
    // A widget that is not an array is skipped, but inside an array each entry must be an object.
    if (widget.is_array()) {
        for (const Json& field : widget) {
            requireObject(field, "widget field");
            for (const char* key : {"name", "cn", "regex", "error"})
                checkText(field, key);
        }
    }
    return detail;
}

FakaPayMethod FakaPayMethod::fromJson(const Json& object)
{
    FakaPayMethod method;
    method.id = requiredId(object);
    method.name = text(object, "name").value_or(QString());
    checkText(object, "icon");
    return method;
}

FakaTradeResult FakaTradeResult::fromJson(const Json& object)
{
    requireObject(object, "trade result");
    FakaTradeResult result;
    result.tradeNo = text(object, "tradeNo").value_or(QString());
    // An absent amount reads as 0, and needsPayment is then false even when there is a url.
    result.amount = number(object, "amount").value_or(0);
    result.url = text(object, "url");
    result.secret = text(object, "secret");
    return result;
}

FakaOrderCommodity FakaOrderCommodity::fromJson(const Json& object)
{
    (void)requiredId(object);
    FakaOrderCommodity commodity;
    commodity.name = text(object, "name").value_or(QString());
    commodity.cover = text(object, "cover");
    return commodity;
}

FakaOrder FakaOrder::fromJson(const Json& object)
{
    (void)requiredId(object);
    FakaOrder order;
    order.tradeNo = text(object, "trade_no").value_or(QString());
    order.amount = number(object, "amount").value_or(0);
    // An absent status reads as 0, so the order counts as unpaid.
    order.status = integer(object, "status").value_or(0);
    order.createTime = text(object, "create_time");
    const Json& commodity = member(object, "commodity");
    if (!commodity.is_null()) {
        if (!commodity.is_object())
            throw ModelReadError("card shop: commodity is not an object");
        order.commodity = FakaOrderCommodity::fromJson(commodity);
    }
    const Json& pay = member(object, "pay");
    // Nothing of the payment method is kept, yet when present it must have an integer id.
    if (!pay.is_null()) {
        (void)requiredId(pay);
        checkText(pay, "name");
        checkText(pay, "icon");
    }
    checkInteger(object, "card_num");
    checkText(object, "contact");
    checkText(object, "pay_time");
    return order;
}

QString fakaPriceText(double yuan)
{
    // QString::number ignores the locale, so the decimal sign is a point everywhere.
    return QStringLiteral("¥") + QString::number(yuan, 'f', 2);
}

}  // namespace app
