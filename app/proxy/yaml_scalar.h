#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace app::yaml {

// The one scalar writer of every YAML text the client makes (the generated core configuration and
// the fixed pre-proxy texts). A string is written plain only when it is made of characters that
// can never start or change YAML syntax and does not read back as a number, boolean, null or other
// token; every other string is double-quoted with backslash, quote and control characters escaped.
// Whatever the text, it reads back as the same string and stays on its own line.

// True when the text can be written without quotes.
bool isPlainSafe(std::string_view text);

// The text in YAML double quotes with backslash, quote, control and line-break characters escaped.
std::string quoted(std::string_view text);

// A string plain when safe, else quoted.
std::string stringScalar(std::string_view text);

// A value in the form written after "<key>: " or "- ": booleans "true"/"false", null as an empty
// quoted string, integers in decimal, reals with their fraction, strings by stringScalar, and a
// list or map standing as one scalar as a flow collection whose strings are always quoted.
std::string scalar(const nlohmann::ordered_json& value);

// A map key: the key's text through the same writer.
inline std::string key(std::string_view text) { return stringScalar(text); }

// The same writers appending to a text, which spares a temporary text per value.
void appendQuoted(std::string& out, std::string_view text);
void appendString(std::string& out, std::string_view text);
void appendScalar(std::string& out, const nlohmann::ordered_json& value);

}  // namespace app::yaml
