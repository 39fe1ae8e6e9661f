#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <optional>

namespace app {

// The methods of the core link; the value's name is the "method" text on the wire.
enum class ActionMethod {
    initClash,
    setupConfig,
    startListener,
    changeProxy,
    updateConfig,
    getProxies,
    asyncTestDelay,
};

QString actionMethodName(ActionMethod method);

// The JSON kind of the "data" that a caller expects in the reply to a method.
enum class CoreResultKind { boolean, text, object };
CoreResultKind actionMethodResultKind(ActionMethod method);

// A request line, module to core: {"id", "method", "data"}; "data" (the parameter object's JSON text,
// sent as a JSON string) is left out for methods without parameters.
struct CoreRequest {
    QString id;
    ActionMethod method = ActionMethod::initClash;
    std::optional<QString> data;

    // "<method>#<microseconds since the epoch>_<counter>".
    static QString makeId(ActionMethod method, qint64 nowMicros, qint64 counter);
    nlohmann::ordered_json toJson() const;
    // One line of the link: the JSON text followed by a single line feed.
    QByteArray toLine() const;
};

// A reply line, core to module. Throws std::runtime_error when a present field has the wrong type.
struct CoreResponse {
    std::optional<QString> id;
    QString method;
    nlohmann::ordered_json data;
    std::optional<int> code;
    std::optional<QString> message;

    static CoreResponse fromJson(const nlohmann::ordered_json& json);
};

// An event of the core: a reply-shaped line without an id whose "data" object carries "type".
struct CoreEvent {
    QString type;

    // Throws std::runtime_error when `data` is not an object or its "type" is not text.
    static CoreEvent fromJson(const nlohmann::ordered_json& data);
};

// Parameter records of the link methods, each written as its parameter object.
struct InitClashParams {
    QString homeDir;
    int version = 0;
    nlohmann::ordered_json toJson() const;
};

struct SetupConfigParams {
    QString path;
    nlohmann::ordered_json toJson() const;
};

struct ChangeProxyParams {
    QString groupName;
    QString proxyName;
    nlohmann::ordered_json toJson() const;
};

struct UpdateConfigParams {
    QString mode;
    nlohmann::ordered_json toJson() const;
};

}  // namespace app
