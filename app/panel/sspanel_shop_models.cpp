/*
 * Builds the shop records from the panel's JSON and holds two small rules that go with them, the
 * plan periods and a coupon's percentage. Every fromJson() first demands an object and then takes
 * the members through the reading helpers, with a fallback where a field needs a value. The shop
 * item is the special case, since its "content" is itself a JSON text that is parsed a second
 * time.
 */
#include "panel/sspanel_shop_models.h"

#include "panel/panel_json.h"
#include "panel/sspanel_json.h"
#include "platform/bounded_json.h"

#include <QRegularExpression>

namespace app {

using namespace SSPanelJson;

namespace {

// Throws instead of returning a flag, so a reader stops before it touches a member of something
// that is no object.
const Json& requireObject(const Json& value)
{
    if (!value.is_object())
        throw ModelReadError("record is not an object");
    return value;
}

// Strict about the type: the text "1", true and 1.0 all count as not successful, without an
// exception.
bool retIsOne(const Json& object)
{
    const Json& ret = member(object, "ret");
    return ret.is_number_integer() && ret.get<qint64>() == 1;
}

}  // namespace

// Takes the outer fields first and the plan figures inside "content" last. Each early return hands
// back the item as filled so far, so content that does not parse costs only those figures.
SSPanelShopItem SSPanelShopItem::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelShopItem item;
    item.id = lenientInt(member(object, "id"));
    item.name = strictText(object, "name").value_or(QString());
    item.price = lenientReal(member(object, "price"));
    // This value and the two below are not kept in the item; dropping the calls would also drop
    // any type check the readers make.
    lenientInt(member(object, "status"));
    strictInt(object, "auto_renew");
    strictInt(object, "auto_reset_bandwidth");
    const std::optional<QString> content = strictText(object, "content");
    if (!content || content->isEmpty())
        return item;
    Json parsed;
    // Content that is plain text is an accepted case: the parse error ends here and the text
    // itself becomes the description.
    try {
        parsed = BoundedJson::parse(*content);
    } catch (const std::exception&) {
        item.description = content;
        return item;
    }
    if (parsed.is_null())
        return item;
    if (!parsed.is_object()) {
        item.description = content;
        return item;
    }
    item.bandwidth = lenientInt(member(parsed, "bandwidth"));
    item.expire = lenientInt(member(parsed, "expire"));
    item.shopClass = lenientInt(member(parsed, "class"));
    // Content of {"bandwidth":100,"expire":30} leaves the item without a description. A text in
    // "content_extra" becomes the description, and any other type there falls back to the whole
    // raw content.
    const Json& extra = member(parsed, "content_extra");
    if (extra.is_null())
        item.description.reset();
    else if (extra.is_string())
        item.description = QString::fromStdString(extra.get<std::string>());
    else
        item.description = content;
    return item;
}

// A key's position is its index into _periods, "half_year" being 2, so reordering the keys changes
// what each slot means and a new key needs a slot of its own.
const QStringList& SSPanelPlan::periodKeys()
{
    static const QStringList keys{QStringLiteral("month"), QStringLiteral("quarter"), QStringLiteral("half_year"),
                                  QStringLiteral("year"), QStringLiteral("onetime")};
    return keys;
}

// An unknown key yields a shared empty Period; it is static, so the reference stays valid after
// the return.
const SSPanelPlan::Period& SSPanelPlan::period(const QString& key) const
{
    static const Period none;
    const qsizetype index = periodKeys().indexOf(key);
    return index < 0 ? none : _periods[static_cast<size_t>(index)];
}

// The writable form throws on an unknown key, since handing out a shared empty Period would let
// one caller's change show up for the others.
SSPanelPlan::Period& SSPanelPlan::period(const QString& key)
{
    const qsizetype index = periodKeys().indexOf(key);
    if (index < 0)
        throw std::out_of_range("unknown plan period");
    return _periods[static_cast<size_t>(index)];
}

SSPanelPaymentResult SSPanelPaymentResult::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelPaymentResult result;
    result.success = retIsOne(object);
    result.type = strictText(object, "type");
    result.tradeNo = strictText(object, "tradeno");
    result.url = strictText(object, "url");
    result.message = strictText(object, "msg");
    return result;
}

SSPanelBuyResult SSPanelBuyResult::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelBuyResult result;
    result.success = retIsOne(object);
    result.message = strictText(object, "msg");
    strictText(object, "url");
    toText(object, "order_id");
    return result;
}

// Takes the first run of digits, so "20%" gives 20. No credit, no digits or a run too large for
// int, such as "99999999999", gives 0.
int SSPanelCouponResult::discountPercent() const
{
    if (!credit)
        return 0;
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch match = digits.match(*credit);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int value = match.captured(0).toInt(&ok);
    return ok ? value : 0;
}

SSPanelCouponResult SSPanelCouponResult::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelCouponResult result;
    result.success = retIsOne(object);
    result.name = strictText(object, "name");
    result.credit = strictText(object, "credit");
    result.message = strictText(object, "msg");
    lenientReal(member(object, "total"));
    lenientReal(member(object, "money"));
    lenientReal(member(object, "need"));
    return result;
}

SSPanelPayRecord SSPanelPayRecord::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelPayRecord record;
    record.id = strictInt(object, "id").value_or(0);
    record.tradeNo = toText(object, "tradeno").value_or(QString());
    // A missing price becomes "0", while the other missing texts of the record become empty.
    record.price = toText(object, "price").value_or(QStringLiteral("0"));
    record.status = toText(object, "status").value_or(QString());
    record.time = toText(object, "datetime").value_or(QString());
    return record;
}

SSPanelChargeCode SSPanelChargeCode::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelChargeCode code;
    code.amount = strictReal(object, "number").value_or(0);
    // The time keeps its absence, unlike the amount and the type, which fall back to 0, so a
    // caller can tell a missing time from an empty one.
    code.timeUsed = strictText(object, "usedatetime");
    code.type = strictInt(object, "type").value_or(0);
    strictInt(object, "id");
    strictText(object, "code");
    return code;
}

SSPanelBoughtRecord SSPanelBoughtRecord::fromJson(const Json& object)
{
    requireObject(object);
    SSPanelBoughtRecord record;
    record.planName = strictText(object, "shopname").value_or(QString());
    record.price = toText(object, "price").value_or(QStringLiteral("0"));
    record.time = strictText(object, "datetime").value_or(QString());
    record.renewal = strictText(object, "renew").value_or(QString());
    record.trafficReset = strictText(object, "auto_reset").value_or(QString());
    // The key is read with a double d; under another spelling the value would fall back to 0.
    record.used = strictInt(object, "usedd").value_or(0);
    strictInt(object, "id");
    strictInt(object, "shopid");
    return record;
}

}  // namespace app
