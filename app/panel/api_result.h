#pragma once

#include <QString>

#include <optional>

namespace app {

// The result of one V2Board-style call. `code` is the HTTP status of a failed reply; callers log the
// user out on 401 or 403.
template <typename T>
struct ApiResult {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> message;
    std::optional<int> code;

    // The success constructor (the field `success` holds the flag).
    static ApiResult ok(T value)
    {
        ApiResult result;
        result.success = true;
        result.data = std::move(value);
        return result;
    }
    static ApiResult failure(QString text, std::optional<int> status = std::nullopt)
    {
        ApiResult result;
        result.message = std::move(text);
        result.code = status;
        return result;
    }
};

}  // namespace app
