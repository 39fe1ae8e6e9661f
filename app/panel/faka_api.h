#pragma once

#include "panel/faka_models.h"
#include "panel/http_client.h"
#include "panel/http_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace app {

// The client of the card shop's web API. Data GETs take the panel side's routed GET; the captcha and
// every POST go directly over this client's own HTTP client. The captcha reply opens the shop session
// ("ACG-SHOP" cookie) that the next POST sends; it lives in memory only. Operations throw
// FakaException for a refusal of the shop, and the transport's or the JSON reader's error otherwise.
// The shop's address must be https (plain http only on loopback); any other address is refused
// before anything is sent.
class FakaApi {
public:
    static FakaApi& instance();

    FakaApi(const FakaApi&) = delete;
    FakaApi& operator=(const FakaApi&) = delete;

    // The captcha image of a new shop session ("trade" or "query"); none on any failure.
    QCoro::Task<std::optional<QByteArray>> getCaptcha(QString action = QStringLiteral("trade"));
    QCoro::Task<QList<FakaCategory>> getCategories();
    // The first 20 commodities of a category (0: all categories).
    QCoro::Task<QList<FakaCommodity>> getCommodities(qint64 categoryId);
    QCoro::Task<FakaCommodityDetail> getCommodityDetail(qint64 commodityId);
    QCoro::Task<QList<FakaPayMethod>> getPayMethods();
    QCoro::Task<FakaTradeResult> createOrder(QString captcha, qint64 commodityId, QString contact, int num,
                                             std::optional<QString> password, qint64 payId);
    QCoro::Task<QList<FakaOrder>> queryOrders(QString keywords, QString captcha);
    // The card secret of a paid order ("" when the shop gives none).
    QCoro::Task<QString> getSecret(QString orderId, std::optional<QString> password);

    // The configured address of the shop, read anew for every request.
    static QString baseUrl();
    // The address for a path or address given by the shop: an address beginning with "http" as it is,
    // anything else below the shop's address.
    static QString resolve(const QString& pathOrUrl);

    // "ACG-SHOP=<value>" of the current shop session, or none.
    const std::optional<QString>& session() const { return _session; }
    // Tests start without a session.
    void resetSession() { _session.reset(); }

    using Form = QList<QPair<QString, QString>>;

private:
    FakaApi();

    // The shop's address for a path, after the scheme check.
    static QUrl requestUrl(const QString& path);
    QCoro::Task<PanelJson::Json> get(QString path, QList<QPair<QString, QString>> query = {});
    QCoro::Task<PanelJson::Json> post(QString path, Form fields);
    static PanelJson::Json parseResponse(const HttpResponse& response);

    HttpClient _client;
    std::optional<QString> _session;
};

}  // namespace app
