#pragma once

#include "panel/api_result.h"
#include "panel/http_client.h"
#include "panel/http_response.h"
#include "panel/network_service.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace app {

class TokenService;

// A reply whose body is not the JSON it should be.
class FormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The base of every object that calls the V2Board-style panel API ("api/v1/..."): builds the request
// on the current endpoint, fails over to the next configured endpoint when one is down, and turns the
// reply into an ApiResult with a Chinese message.
class BaseApi {
public:
    using Json = nlohmann::ordered_json;

    BaseApi(NetworkService& networkService, TokenService& tokenService);
    virtual ~BaseApi() = default;

    NetworkService& networkService() const { return *_networkService; }
    TokenService& tokenService() const { return *_tokenService; }

    // A GET of an API path; with withAuth the token goes along. Tried on up to four endpoints.
    QCoro::Task<HttpResponse> get(QString path, bool withAuth = true);
    // A JSON POST. It moves to another endpoint only when it certainly never reached the server.
    QCoro::Task<HttpResponse> post(QString path, Json data, bool withAuth = true);
    // One form POST with the token; no endpoint retry.
    QCoro::Task<HttpResponse> postForm(QString path, FormData data, HttpHeaders extraHeaders = {});

    template <typename T>
    static ApiResult<T> handleResponse(const HttpResponse& response, const std::function<T(const Json&)>& parser,
                                       const QString& operationName = {});
    static ApiResult<bool> handleBoolResponse(const HttpResponse& response, const QString& operationName = {});

    // The body decoded by its charset and parsed; throws FormatException("Invalid JSON response").
    static Json decodeJson(const HttpResponse& response);
    static QString buildUrl(const QString& path);
    // Switches the endpoint and says true when the reply shows a failing endpoint. `failedBaseUrl` is
    // the base URL the reply came from (so that concurrent failures rotate only once).
    static bool shouldFailover(const HttpResponse& response, std::optional<QString> failedBaseUrl = std::nullopt);
    static bool isCdnErrorPage(const HttpResponse& response);
    static bool isJsonResponse(const HttpResponse& response);

    static QString httpStatusMessage(int status, const QString& operationName = {});
    static QString httpStatusText(int status);

    // Request headers: without the token (the User-Agent as far as it is known) and with it.
    static HttpHeaders jsonHeaders();
    QCoro::Task<HttpHeaders> authHeaders(HttpHeaders extraHeaders = {}) const;
    static QCoro::Task<HttpHeaders> authHeadersWith(TokenService& tokenService, HttpHeaders extraHeaders);
    // label/version (Windows; <product name>) [custom suffix]; built once per run.
    static QCoro::Task<QString> userAgent();
    static QString userAgentSync();
    // Forgets the built User-Agent (a new run, in tests).
    static void resetUserAgent();

    // Texts for the log, with secrets written as "[REDACTED]".
    static QString redactForLog(const std::optional<Json>& value);
    static QString redactHeadersForLog(const HttpHeaders& headers);
    static QString redactCookieForLog(const std::optional<QString>& cookie);
    static QString redactSspanelDataForLog(const std::optional<FormData>& data);

private:
    static void logResponseBody(const HttpResponse& response);
    static void logParseError(const std::exception& error);
    static void logNonJsonFailure(int status, const QString& text);
    // Failure text of a non-200 JSON reply; throws when the JSON cannot be indexed by name.
    static QString failureText(const Json& json, int status, const QString& operationName);
    static QString invalidDataText(const QString& operationName);
    static std::optional<QString> dataFalseFailure(const Json& json, const QString& operationName);

    NetworkService* _networkService;
    TokenService* _tokenService;
};

template <typename T>
ApiResult<T> BaseApi::handleResponse(const HttpResponse& response, const std::function<T(const Json&)>& parser,
                                     const QString& operationName)
{
    logResponseBody(response);
    const int status = response.statusCode;
    const bool successStatus = status >= 200 && status <= 299;
    if (successStatus || isJsonResponse(response)) {
        try {
            const Json json = decodeJson(response);
            if (status == 200) {
                if (auto refused = dataFalseFailure(json, operationName))
                    return ApiResult<T>::failure(*refused, status);
                if (json.is_object()) {
                    const auto it = json.find("data");
                    if (it != json.end() && !it->is_null())
                        return ApiResult<T>::ok(parser(*it));
                }
                return ApiResult<T>::ok(parser(json));
            }
            return ApiResult<T>::failure(failureText(json, status, operationName), status);
        } catch (const std::exception& error) {
            logParseError(error);
            if (!successStatus)
                return ApiResult<T>::failure(httpStatusMessage(status, operationName), status);
            return ApiResult<T>::failure(invalidDataText(operationName), status);
        }
    }
    const QString text = httpStatusMessage(status, operationName);
    logNonJsonFailure(status, text);
    return ApiResult<T>::failure(text, status);
}

}  // namespace app
