/*
 * Lists the plans on sale, places purchases, checks coupons and reads the payment and purchase
 * history over the base class's requests. Plans are built from the configured shop classes when
 * there are any, otherwise by grouping the panel's shop items by class and turning their days into
 * period keys; both ways end in plans sorted by class id. Purchases and coupon checks post a form
 * and leave the reply to handleResponse, while the history tables have another reply format and
 * are checked in getTable. The network operations catch exceptions, log them and return a fixed
 * failure text.
 */
#include "panel/sspanel_metron_shop_api.h"

#include "config/app_config_service.h"
#include "config/sspanel_config.h"
#include "log/log.h"
#include "panel/base_api.h"
#include "panel/panel_json.h"
#include "panel/sspanel_json.h"

#include <algorithm>

namespace app {

namespace {

void slog(const QString& line)
{
    logLine(u"SSPanelMetronShopApi", line);
}

// Keeps a missing price or id apart from a real 0 in the log.
QString orNull(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// Asks for page 1 with 20 rows, highest id first. getTable sends this one query and does not go on
// to further pages.
const QString tableQuery = QStringLiteral(
    "pagination[page]=1&pagination[pages]=1&pagination[perpage]=20&pagination[total]=100&sort[sort]=desc"
    "&sort[field]=id");

}  // namespace

QCoro::Task<SSPanelResult<QList<SSPanelShopItem>>> SSPanelMetronShopApi::getShops()
{
    using Result = SSPanelResult<QList<SSPanelShopItem>>;
    try {
        const HttpResponse response = co_await get(QStringLiteral("/getusershops"));
        // The result type is spelled out because it cannot be deduced from a lambda. The "arr"
        // member of the reply becomes the payload, from which modelList reads the items under the
        // name "shops".
        co_return handleResponse<QList<SSPanelShopItem>>(
            response,
            [](const std::optional<Json>& payload) { return SSPanelJson::modelList<SSPanelShopItem>(payload, "shops"); },
            QStringLiteral("arr"));
    } catch (const std::exception& error) {
        slog(QStringLiteral("Get shops error: ") + exceptionText(error));
        co_return Result::failure(QStringLiteral("获取套餐列表失败，请稍后重试"));
    }
}

// The limits are 1, 3 and 6 months of 31 days, so calendar variations stay in their period: 30 and
// 31 give month, 90 and 92 quarter, 180 and 184 half_year, and from 187 on, 365 included, year.
// Zero or less is a one-time item; plansFromShops passes 0 for a missing expiry.
QString SSPanelMetronShopApi::periodForDays(qint64 days)
{
    if (days <= 0)
        return QStringLiteral("onetime");
    if (days <= 31)
        return QStringLiteral("month");
    if (days <= 93)
        return QStringLiteral("quarter");
    if (days <= 186)
        return QStringLiteral("half_year");
    return QStringLiteral("year");
}

QString SSPanelMetronShopApi::planNameFrom(const QString& itemName)
{
    // The order matters, as the first match wins: "半年付" must precede "年付" and "半年" must precede
    // "年". "标准半年付" thus gives "标准"; with "年付" tested first it would give "标准半".
    static const QStringList suffixes{QStringLiteral("月付"), QStringLiteral("季付"), QStringLiteral("半年付"),
                                      QStringLiteral("半年"), QStringLiteral("年付"), QStringLiteral("月"),
                                      QStringLiteral("季"),   QStringLiteral("年")};
    for (const QString& suffix : suffixes) {
        if (itemName.endsWith(suffix)) {
            const QString rest = itemName.chopped(suffix.size());
            // A name that is nothing but a suffix, such as "月付", is kept whole so that the plan
            // does not end up nameless.
            return rest.isEmpty() ? itemName : rest;
        }
    }
    return itemName;
}

// Makes one plan per configured class. A class whose periods are all skipped still gives a plan,
// just without prices.
QList<SSPanelPlan> SSPanelMetronShopApi::plansFromConfig(const QList<SSPanelShopClass>& classes)
{
    QList<SSPanelPlan> plans;
    for (const SSPanelShopClass& shopClass : classes) {
        SSPanelPlan plan;
        plan.classId = shopClass.classId;
        plan.name = shopClass.name;
        for (const SSPanelShopPeriod& entry : shopClass.periods) {
            // Drops an entry with an unknown cycle before plan.period() is asked for it; the other
            // entries of the class are still used.
            if (!SSPanelPlan::periodKeys().contains(entry.cycle))
                continue;
            SSPanelPlan::Period& period = plan.period(entry.cycle);
            period.price = SSPanelJson::centsOf(entry.price);
            period.shopId = entry.shopId;
            // A bandwidth below 1 means that the period states no traffic of its own, which is
            // stored as absent rather than 0.
            period.traffic = entry.bandwidth >= 1 ? std::optional<qint64>(entry.bandwidth) : std::nullopt;
            // The plan shows the largest traffic of its periods: 100 for the month and 200 for the
            // year give 200.
            plan.traffic = std::max(plan.traffic, entry.bandwidth);
        }
        auto part = [&](const QString& label, const QString& key) {
            // The four texts go into one arg() call, which fills all the places at once, so a "%"
            // in an inserted text is not taken for a place marker.
            return QStringLiteral("%1=%2 (id=%3, 流量=%4GB)")
                .arg(label, orNull(plan.price(key)), orNull(plan.shopId(key)), orNull(plan.periodTraffic(key)));
        };
        slog(QStringLiteral("✅ 从配置创建套餐: %1, class=%2, ").arg(plan.name).arg(plan.classId) +
             QStringList{part(QStringLiteral("月"), QStringLiteral("month")),
                         part(QStringLiteral("季"), QStringLiteral("quarter")),
                         part(QStringLiteral("半年"), QStringLiteral("half_year")),
                         part(QStringLiteral("年"), QStringLiteral("year"))}
                 .join(QStringLiteral(", ")));
        plans.append(plan);
    }
    // The stable sort leaves classes with equal ids in their configured order.
    std::stable_sort(plans.begin(), plans.end(),
                     [](const SSPanelPlan& a, const SSPanelPlan& b) { return a.classId < b.classId; });
    return plans;
}

// Merges the panel's items, which are sold one per period, into one plan per class. Items without
// a class are gathered under class 0.
QList<SSPanelPlan> SSPanelMetronShopApi::plansFromShops(const QList<SSPanelShopItem>& items)
{
    QList<qint64> classOrder;
    QMap<qint64, QList<SSPanelShopItem>> groups;
    for (const SSPanelShopItem& item : items) {
        const qint64 shopClass = item.shopClass.value_or(0);
        // The map is ordered by key, so this list records the order in which the classes first
        // appear. Each class enters it once.
        if (!groups.contains(shopClass))
            classOrder.append(shopClass);
        groups[shopClass].append(item);
    }
    QList<SSPanelPlan> plans;
    for (const qint64 shopClass : classOrder) {
        const QList<SSPanelShopItem>& group = groups[shopClass];
        SSPanelPlan plan;
        plan.classId = shopClass;
        // A group is created together with its first item, so first() is valid. That item names
        // the plan: "Pro月付" followed by "Pro年付" gives "Pro".
        plan.name = planNameFrom(group.first().name);
        for (const SSPanelShopItem& item : group) {
            // Items that fall into the same period share one slot and the later one sets price and
            // id: with expiries of 30 and 31 days, both month, the second is the one on sale. The
            // traffic is recorded for the plan as a whole, not per period as in plansFromConfig.
            SSPanelPlan::Period& period = plan.period(periodForDays(item.expire.value_or(0)));
            period.price = SSPanelJson::centsOf(item.price);
            period.shopId = item.id;
            plan.traffic = std::max(plan.traffic, item.bandwidth);
            // The first description found in the group stays; later ones do not replace it.
            if (!plan.description && item.description)
                plan.description = item.description;
        }
        auto part = [&](const QString& label, const QString& key) {
            return QStringLiteral("%1=%2 (id=%3)").arg(label, orNull(plan.price(key)), orNull(plan.shopId(key)));
        };
        slog(QStringLiteral("从 API 合并套餐: %1, class=%2, ").arg(plan.name).arg(plan.classId) +
             QStringList{part(QStringLiteral("月"), QStringLiteral("month")),
                         part(QStringLiteral("季"), QStringLiteral("quarter")),
                         part(QStringLiteral("半年"), QStringLiteral("half_year")),
                         part(QStringLiteral("年"), QStringLiteral("year"))}
                 .join(QStringLiteral(", ")));
        plans.append(plan);
    }
    std::stable_sort(plans.begin(), plans.end(),
                     [](const SSPanelPlan& a, const SSPanelPlan& b) { return a.classId < b.classId; });
    return plans;
}

// Always returns a success. When the configuration is empty and the shop request fails, the caller
// gets an empty list, not the failure text of getShops.
QCoro::Task<SSPanelResult<QList<SSPanelPlan>>> SSPanelMetronShopApi::getPlans()
{
    const QList<SSPanelShopClass> classes = AppConfigService::instance().sspanelShopPlans();
    slog(QStringLiteral("配置文件套餐数量: %1").arg(classes.size()));
    for (const SSPanelShopClass& shopClass : classes)
        slog(QStringLiteral("配置套餐: classId=%1, name=%2, periods=%3")
                 .arg(shopClass.classId)
                 .arg(shopClass.name)
                 .arg(shopClass.periods.size()));
    // The panel is asked even when the configuration supplies the plans; its items then serve for
    // the logged count alone. A failed request reads as an empty list.
    const SSPanelResult<QList<SSPanelShopItem>> shops = co_await getShops();
    const QList<SSPanelShopItem> items = shops.success && shops.data ? *shops.data : QList<SSPanelShopItem>{};
    slog(QStringLiteral("API 返回套餐数量: %1").arg(items.size()));
    QList<SSPanelPlan> plans;
    // The configuration takes precedence as a whole: a single configured class is enough for the
    // panel's items to be left out, and the two sources are never mixed.
    if (!classes.isEmpty()) {
        plans = plansFromConfig(classes);
        slog(QStringLiteral("✅ 使用配置文件创建了 %1 个套餐").arg(plans.size()));
    } else if (!items.isEmpty()) {
        plans = plansFromShops(items);
        slog(QStringLiteral("⚠️ 使用 API 数据创建了 %1 个套餐（配置文件为空）").arg(plans.size()));
    }
    co_return SSPanelResult<QList<SSPanelPlan>>::ok(plans);
}

QCoro::Task<SSPanelResult<SSPanelPaymentResult>> SSPanelMetronShopApi::purchaseWithPayment(
    QString type, qint64 shopId, double price, std::optional<QString> coupon)
{
    try {
        // The price is written with two decimals and a point whatever the locale, so 19.9 is sent
        // as "19.90". "shopcoupon" is sent even without a coupon, then as an empty text, whereas
        // buy() leaves its coupon member out.
        FormData form{{QStringLiteral("price"), QString::number(price, 'f', 2)},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("client"), QStringLiteral("app")},
                      {QStringLiteral("shopid"), QString::number(shopId)},
                      {QStringLiteral("shopauto"), QStringLiteral("0")},
                      {QStringLiteral("shopcoupon"), coupon.value_or(QString())}};
        const HttpResponse response = co_await post(QStringLiteral("/user/payment/purchase"), std::move(form));
        // No member is named, so on success the payload is "data" or the whole reply and is
        // present; value_or merely unwraps the optional.
        co_return handleResponse<SSPanelPaymentResult>(response, [](const std::optional<Json>& payload) {
            return SSPanelPaymentResult::fromJson(payload.value_or(Json()));
        });
    } catch (const std::exception& error) {
        slog(QStringLiteral("Purchase with payment error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelPaymentResult>::failure(QStringLiteral("购买失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<SSPanelBuyResult>> SSPanelMetronShopApi::buy(qint64 shopId, std::optional<QString> coupon)
{
    try {
        FormData form{{QStringLiteral("shop"), QString::number(shopId)}};
        // The coupon member is added just when the caller gives one; an empty text that is given
        // is still sent.
        if (coupon)
            form.append({QStringLiteral("coupon"), *coupon});
        form.append({QStringLiteral("autorenew"), QStringLiteral("0")});
        const HttpResponse response = co_await post(QStringLiteral("/user/buy"), form);
        co_return handleResponse<SSPanelBuyResult>(response, [](const std::optional<Json>& payload) {
            return SSPanelBuyResult::fromJson(payload.value_or(Json()));
        });
    } catch (const std::exception& error) {
        slog(QStringLiteral("Buy shop error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelBuyResult>::failure(QStringLiteral("购买失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<SSPanelBuyResult>> SSPanelMetronShopApi::buyTrafficPackage(qint64 shopId)
{
    try {
        FormData form{{QStringLiteral("shop"), QString::number(shopId)}};
        // Takes neither coupon nor renewal member, unlike buy(), but its reply is read into the
        // same result type.
        const HttpResponse response = co_await post(QStringLiteral("/user/buy_traffic_package"), std::move(form));
        co_return handleResponse<SSPanelBuyResult>(response, [](const std::optional<Json>& payload) {
            return SSPanelBuyResult::fromJson(payload.value_or(Json()));
        });
    } catch (const std::exception& error) {
        slog(QStringLiteral("Buy traffic package error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelBuyResult>::failure(QStringLiteral("购买流量包失败，请稍后重试"));
    }
}

// A coupon the panel refuses with a "ret" other than 1 comes back as a failure with the panel's
// own "msg". The fixed text below stands for a request that threw.
QCoro::Task<SSPanelResult<SSPanelCouponResult>> SSPanelMetronShopApi::checkCoupon(QString coupon, qint64 shopId)
{
    try {
        FormData form{{QStringLiteral("coupon"), coupon}, {QStringLiteral("shop"), QString::number(shopId)}};
        const HttpResponse response = co_await post(QStringLiteral("/user/coupon_check"), std::move(form));
        co_return handleResponse<SSPanelCouponResult>(response, [](const std::optional<Json>& payload) {
            return SSPanelCouponResult::fromJson(payload.value_or(Json()));
        });
    } catch (const std::exception& error) {
        slog(QStringLiteral("Check coupon error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelCouponResult>::failure(QStringLiteral("验证优惠券失败，请稍后重试"));
    }
}

// Fetches one history table and reads each element of "data" with Row::fromJson, so a row type
// needs that static function. rowsLog must contain "%1" for the row count. The template is defined
// in this source file, so its uses belong here too, where it can be instantiated.
template <typename Row>
QCoro::Task<SSPanelResult<QList<Row>>> SSPanelMetronShopApi::getTable(QString table, QString rowsLog,
                                                                     QString errorLog, QString failureText)
{
    using Result = SSPanelResult<QList<Row>>;
    try {
        // This header is the usual mark of a script request, in contrast to a page load.
        HttpHeaders extra{{QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}};
        const HttpResponse response =
            co_await get(QStringLiteral("/user/ajax_data/table/%1?").arg(table) + tableQuery, std::move(extra));
        // The reply is not judged by "ret", so handleResponse cannot be used and its status,
        // empty-body and HTML checks are repeated here before parsing.
        if (response.statusCode != 200)
            co_return Result::failure(BaseApi::httpStatusText(response.statusCode));
        const QString body = response.text();
        if (body.isEmpty())
            co_return Result::failure(QStringLiteral("响应为空"));
        if (isHtmlPage(body))
            co_return Result::failure(QStringLiteral("服务器返回了 HTML 页面"));
        const Json reply = Json::parse(body.toStdString());
        if (!reply.is_object())
            throw ModelReadError("table reply is not an object");
        // The mere presence of "error" makes the reply a failure, even when it is null. The test
        // also guards the lookup below, since operator[] on a const object needs an existing key.
        if (reply.contains("error")) {
            const Json& error = reply["error"];
            if (!error.is_null() && !error.is_object())
                throw ModelReadError("\"error\" is not an object");
            co_return Result::failure(
                SSPanelJson::strictText(error, "message").value_or(QStringLiteral("请求失败")));
        }
        // The pointer refers into reply, which therefore has to stay alive until the rows are
        // read. A null pointer is taken as an empty history and not as a failure.
        const Json* data = SSPanelJson::strictList(reply, "data");
        if (!data) {
            slog(QStringLiteral("No data field in response"));
            co_return Result::ok(QList<Row>{});
        }
        QList<Row> rows;
        // An exception from a single row leaves the loop and fails the whole table, so a caller
        // never receives a partial list.
        for (const Json& element : *data)
            rows.append(Row::fromJson(element));
        slog(rowsLog.arg(rows.size()));
        co_return Result::ok(rows);
    } catch (const std::exception& error) {
        slog(errorLog + exceptionText(error));
        co_return Result::failure(failureText);
    }
}

QCoro::Task<SSPanelResult<QList<SSPanelPayRecord>>> SSPanelMetronShopApi::getPayRecords()
{
    // The "%1" in the log text is left open on purpose; getTable fills it with the number of rows.
    co_return co_await getTable<SSPanelPayRecord>(QStringLiteral("paylist"), QStringLiteral("成功解析 %1 条支付记录"),
                                                  QStringLiteral("Get pay records error: "),
                                                  QStringLiteral("获取支付记录失败，请稍后重试"));
}

QCoro::Task<SSPanelResult<QList<SSPanelBoughtRecord>>> SSPanelMetronShopApi::getBoughtRecords()
{
    co_return co_await getTable<SSPanelBoughtRecord>(
        QStringLiteral("shop"), QStringLiteral("成功解析 %1 条套餐记录"), QStringLiteral("Get bought records error: "),
        QStringLiteral("获取购买记录失败，请稍后重试"));
}

QCoro::Task<SSPanelResult<QList<SSPanelChargeCode>>> SSPanelMetronShopApi::getChargeLogs()
{
    try {
        FormData form{{QStringLiteral("current"), QStringLiteral("1")}};
        const HttpResponse response = co_await post(QStringLiteral("/getChargeLog"), std::move(form));
        // The charge codes come in the usual "ret" format, so this history goes through
        // handleResponse and not getTable. If "codes" is missing, the parser receives an empty
        // payload.
        co_return handleResponse<QList<SSPanelChargeCode>>(
            response,
            [](const std::optional<Json>& payload) { return SSPanelJson::modelList<SSPanelChargeCode>(payload, "data"); },
            QStringLiteral("codes"));
    } catch (const std::exception& error) {
        slog(QStringLiteral("Get charge logs error: ") + exceptionText(error));
        co_return SSPanelResult<QList<SSPanelChargeCode>>::failure(QStringLiteral("获取充值记录失败，请稍后重试"));
    }
}

}  // namespace app
