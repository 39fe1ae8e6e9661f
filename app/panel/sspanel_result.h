#pragma once

#include <QString>

#include <optional>

namespace app {

// The result of an SSPanel Metron call (all but login and registration). A failure always carries
// the text to show; a success carries the payload and the panel's "msg" when it sent one.
template <typename T>
struct SSPanelResult {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> message;

    static SSPanelResult ok(std::optional<T> value, std::optional<QString> text = std::nullopt)
    {
        SSPanelResult result;
        result.success = true;
        result.data = std::move(value);
        result.message = std::move(text);
        return result;
    }
    static SSPanelResult failure(QString text)
    {
        SSPanelResult result;
        result.message = std::move(text);
        return result;
    }
};

// The result of an SSPanel Metron login or registration: on success the session cookie value.
struct SSPanelAuthResult {
    bool success = false;
    std::optional<QString> cookies;
    std::optional<QString> message;

    static SSPanelAuthResult ok(std::optional<QString> text, QString cookieValue)
    {
        return {true, std::move(cookieValue), std::move(text)};
    }
    static SSPanelAuthResult failure(QString text) { return {false, std::nullopt, std::move(text)}; }
};

}  // namespace app
