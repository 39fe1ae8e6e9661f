#pragma once

#include "proxy/core_request.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// The request/reply layer of the core link. A call sends one request line and waits for the reply
// with the same id; it yields nothing when no core is connected in time, when the reply does not come
// within the time-out, or when the reply's "data" is not of the kind the method expects.
class CoreInterface {
public:
    virtual ~CoreInterface() = default;

    // `data` is the parameter object's JSON text (absent for methods without parameters); without a
    // time-out the default reply time-out applies. Throws only when the request cannot be written.
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> invoke(ActionMethod method, std::optional<QString> data,
                                                                       std::optional<std::chrono::milliseconds> timeout) = 0;
};

}  // namespace app
