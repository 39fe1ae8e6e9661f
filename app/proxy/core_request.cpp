/*
 * Converts between the typed records of the core link and their JSON lines. A request nests one
 * JSON text in another: the parameter object is dumped by the caller, held in CoreRequest::data
 * and written as a string, so its quotes are escaped once more. In the other direction,
 * CoreResponse and CoreEvent accept absent or null text fields but throw on a wrong kind.
 */
#include "proxy/core_request.h"

#include <stdexcept>

namespace app {

QString actionMethodName(ActionMethod method)
{
    switch (method) {
    case ActionMethod::initClash: return QStringLiteral("initClash");
    case ActionMethod::setupConfig: return QStringLiteral("setupConfig");
    case ActionMethod::startListener: return QStringLiteral("startListener");
    case ActionMethod::changeProxy: return QStringLiteral("changeProxy");
    case ActionMethod::updateConfig: return QStringLiteral("updateConfig");
    case ActionMethod::getProxies: return QStringLiteral("getProxies");
    case ActionMethod::asyncTestDelay: return QStringLiteral("asyncTestDelay");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new method lacks its name.
    return QString();
}

CoreResultKind actionMethodResultKind(ActionMethod method)
{
    switch (method) {
    case ActionMethod::initClash:
    case ActionMethod::startListener:
        return CoreResultKind::boolean;
    case ActionMethod::getProxies:
        return CoreResultKind::object;
    // A new method lands here without a warning; one that replies with a boolean or an object
    // needs its own case above.
    default:
        return CoreResultKind::text;
    }
}

// For changeProxy, 1700000000000000 and 7 the id is "changeProxy#1700000000000000_7". The counter
// tells apart requests made in the same microsecond.
QString CoreRequest::makeId(ActionMethod method, qint64 nowMicros, qint64 counter)
{
    return actionMethodName(method) + QLatin1Char('#') + QString::number(nowMicros) + QLatin1Char('_')
        + QString::number(counter);
}

nlohmann::ordered_json CoreRequest::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id.toStdString();
    json["method"] = actionMethodName(method).toStdString();
    if (data)
        json["data"] = data->toStdString();
    return json;
}

QByteArray CoreRequest::toLine() const
{
    // dump() without indentation writes no line breaks and escapes those inside strings, so the
    // appended line feed is the only one and ends the message.
    return QByteArray::fromStdString(toJson().dump()) + '\n';
}

namespace {

// Absent and null both give nothing, while an empty string remains a value.
std::optional<QString> optionalText(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

CoreResponse CoreResponse::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        throw std::runtime_error("reply is not a JSON object");
    CoreResponse response;
    response.id = optionalText(json, "id");
    response.method = optionalText(json, "method").value_or(QString());
    // Taken over without a check of its kind; when the key is absent, data stays a JSON null.
    if (const auto it = json.find("data"); it != json.end())
        response.data = *it;
    if (const auto it = json.find("code"); it != json.end() && !it->is_null()) {
        // Both "0" as a string and 0.0 are refused; absent or null leaves the code unset.
        if (!it->is_number_integer())
            throw std::runtime_error("\"code\" is not an integer");
        response.code = it->get<int>();
    }
    response.message = optionalText(json, "message");
    return response;
}

CoreEvent CoreEvent::fromJson(const nlohmann::ordered_json& data)
{
    if (!data.is_object())
        throw std::runtime_error("event data is not a JSON object");
    CoreEvent event;
    // An event without a type is no error: it gets an empty type.
    event.type = optionalText(data, "type").value_or(QString());
    return event;
}

nlohmann::ordered_json InitClashParams::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["home-dir"] = homeDir.toStdString();
    json["version"] = version;
    return json;
}

nlohmann::ordered_json SetupConfigParams::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["path"] = path.toStdString();
    return json;
}

nlohmann::ordered_json ChangeProxyParams::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["group-name"] = groupName.toStdString();
    json["proxy-name"] = proxyName.toStdString();
    return json;
}

nlohmann::ordered_json UpdateConfigParams::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["mode"] = mode.toStdString();
    return json;
}

}  // namespace app
