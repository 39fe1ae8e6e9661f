#pragma once

#include "panel/http_client.h"
#include "panel/http_response.h"
#include "panel/network_service.h"
#include "panel/sspanel_result.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// The frame shared by the SSPanel Metron API objects: the panel keeps the sign-in in session
// cookies and answers with small JSON objects {"ret": 1 on success, "msg": text, payload}. Requests
// go to the current API base URL followed directly by the path. The request operations let
// transport exceptions pass; every API operation built on them catches them itself.
class SSPanelMetronBaseApi {
public:
    using Json = nlohmann::ordered_json;
    // Turns the payload (absent when the reply has none) into the result's data; may throw.
    template <typename T>
    using Parser = std::function<T(const std::optional<Json>&)>;

    explicit SSPanelMetronBaseApi(NetworkService& networkService = NetworkService::instance());
    virtual ~SSPanelMetronBaseApi() = default;

    NetworkService& networkService() const { return *_networkService; }

    // "Accept", "Content-Type" and, when a session cookie is held, "Cookie".
    static HttpHeaders headers();
    QCoro::Task<HttpResponse> get(QString path, HttpHeaders extraHeaders = {});
    QCoro::Task<HttpResponse> post(QString path, std::optional<FormData> data);
    QCoro::Task<HttpResponse> put(QString path, FormData data);

    // The response check: status 200 with a JSON object whose "ret" is 1 gives the payload (the
    // named member; without a name "data" when present and not null, else the whole object).
    template <typename T>
    static SSPanelResult<T> handleResponse(const HttpResponse& response, const Parser<T>& parser,
                                           std::optional<QString> field = std::nullopt);

    // The session cookie value from "set-cookie": the retained cookies as "name=value; ...".
    static std::optional<QString> extractCookies(const HttpResponse& response);

    // The body starts, after leading white space, with "<!DOCTYPE" or "<html".
    static bool isHtmlPage(const QString& body);
    // The failure text of a status other than 200 in the response check.
    static QString statusText(int status);
    // The body as a JSON object with "ret" an integer or absent and "msg" a text or absent; throws.
    static Json decodeReply(const QString& body);
    // "ret" == 1 of a reply checked by decodeReply.
    static bool isOk(const Json& reply);
    static std::optional<QString> messageOf(const Json& reply);

    static const QString invalidDataText;

private:
    struct Checked {
        std::optional<QString> failure;
        std::optional<Json> payload;
        std::optional<QString> message;
    };
    static Checked check(const HttpResponse& response, const std::optional<QString>& field);
    static void logParseError(const std::exception& error);

    NetworkService* _networkService;
};

template <typename T>
SSPanelResult<T> SSPanelMetronBaseApi::handleResponse(const HttpResponse& response, const Parser<T>& parser,
                                                      std::optional<QString> field)
{
    try {
        Checked checked = check(response, field);
        if (checked.failure)
            return SSPanelResult<T>::failure(*checked.failure);
        return SSPanelResult<T>::ok(parser(checked.payload), checked.message);
    } catch (const std::exception& error) {
        logParseError(error);
        return SSPanelResult<T>::failure(invalidDataText);
    }
}

}  // namespace app
