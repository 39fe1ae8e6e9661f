#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A group member "/pattern/" of a rule template: it takes the node names that QRegularExpression with
// CaseInsensitiveOption finds the pattern in.
//
// Templates mostly write plain alternations of words ("港|hk|hong ?kong"). Those are answered by a
// search for the words in the name with the case folded as PCRE2 folds it (K, k and the Kelvin sign
// U+212A are one letter, as are S, s and the long s U+017F), without running the expression once per
// node. Any other pattern, and any name that is not valid UTF-8, goes to the expression.
class NamePattern {
public:
    // The text between the slashes.
    explicit NamePattern(std::string_view pattern);

    // Whether the expression compiles; an invalid pattern matches nothing.
    bool isValid() const { return _valid; }
    // Whether the pattern is a plain alternation, answered by the word search.
    bool isLiteral() const { return _words.has_value(); }

    // The name with its case folded for the word search; none when the name is not valid UTF-8.
    static std::optional<std::string> fold(std::string_view name);

    // The answer of the word search for a name given as fold(name); none when the pattern is not a
    // plain alternation or the name could not be folded (the expression answers then).
    std::optional<bool> matchesFolded(const std::optional<std::string>& folded) const;
    // The answer of the expression.
    bool matchesExpression(const QString& name) const;
    // Both steps for one name.
    bool matches(std::string_view name) const;

private:
    QRegularExpression _expression;
    bool _valid = false;
    // Every form of every word (one per choice of its optional characters), folded.
    std::optional<std::vector<std::string>> _words;
};

}  // namespace app
