#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Every JSON text that comes from outside the process (panel replies, configuration documents,
// stored files, local peers) is parsed here, with a bound on its nesting. Deeper input is a parse
// failure like any other, so that no later walk over the tree (copy, dump, redaction, conversion)
// can exhaust the stack. The failure's text never quotes the input: a cut-off reply may carry a
// secret, and the text goes into the log.
namespace app::BoundedJson {

// Far beyond any document of the panel or the configuration (they nest fewer than ten levels).
inline constexpr int kMaxDepth = 128;

// The input is no JSON, or nests deeper than the bound. what() names the kind and the byte offset only.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString text() const { return QString::fromUtf8(what()); }
};

namespace detail {
[[noreturn]] void throwTooDeep(int maxDepth);
[[noreturn]] void throwSyntax(const std::exception& error);
}  // namespace detail

// Parses the text; throws ParseError.
template <typename Json = nlohmann::ordered_json>
Json parse(std::string_view text, int maxDepth = kMaxDepth)
{
    typename Json::parser_callback_t bound = [maxDepth](int depth, typename Json::parse_event_t event, Json&) {
        if (depth > maxDepth
            || (depth == maxDepth
                && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)))
            detail::throwTooDeep(maxDepth);
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), bound);
    } catch (const ParseError&) {
        throw;
    } catch (const std::exception& error) {
        detail::throwSyntax(error);
    }
}

template <typename Json = nlohmann::ordered_json>
Json parse(const QString& text, int maxDepth = kMaxDepth)
{
    const std::string utf8 = text.toStdString();
    return parse<Json>(std::string_view(utf8), maxDepth);
}

template <typename Json = nlohmann::ordered_json>
Json parse(const QByteArray& bytes, int maxDepth = kMaxDepth)
{
    return parse<Json>(std::string_view(bytes.constData(), size_t(bytes.size())), maxDepth);
}

// The parsed value, or none for any input that parse() refuses.
template <typename Json = nlohmann::ordered_json, typename Text>
std::optional<Json> tryParse(const Text& text, int maxDepth = kMaxDepth)
{
    try {
        return parse<Json>(text, maxDepth);
    } catch (const ParseError&) {
        return std::nullopt;
    }
}

}  // namespace app::BoundedJson
