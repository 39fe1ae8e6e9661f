// Group patterns answered by the word search must give the expression's answer.

#include "proxy/name_pattern.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace app::test {
namespace {

bool expressionMatches(const std::string& pattern, const std::string& name)
{
    const QRegularExpression expression(QString::fromStdString(pattern), QRegularExpression::CaseInsensitiveOption);
    return expression.isValid() && expression.match(QString::fromStdString(name)).hasMatch();
}

std::string utf8(char32_t cp)
{
    const QString text = QString::fromUcs4(&cp, 1);
    return text.toStdString();
}

TEST(NamePatternTest, SameAnswerAsTheExpression)
{
    struct Pattern {
        std::string text;
        bool literal;
    };
    const std::vector<Pattern> patterns = {
        {"港|hk|hong ?kong", true},
        {"日本|jp|japan|东京|大阪", true},
        {"美国|us|united ?states|洛杉矶|硅谷", true},
        {"HK", true},
        {"k", true},
        {"S", true},
        {"ks|SK", true},
        {"a?b", true},
        {"ab?", true},
        {"x-y_z: 1,2", true},
        {"한국|韩国|カ", true},
        {"a?b?c?d?e", true},
        {"a?b?c?d?e?f", false},  // too many forms
        {"a??b", false},
        {"?a", false},   // nothing to repeat: invalid
        {"a?", false},   // can be empty
        {"hk|", false},  // empty alternative
        {"|hk", false},
        {"a||b", false},
        {"(hk)", false},
        {"h.k", false},
        {"[hk]", false},
        {"hk\\d", false},
        {"^hk", false},
        {"hk$", false},
        {"hk+", false},
        {"hk*", false},
        {"h{2}", false},
        {"ü", false},  // has case beyond ASCII: left to the expression
        {"\xC3\x9C", false},
        {"🇭🇰|港", false},
        {"hk\t", false},
        {"(", false},  // invalid: matches nothing
        {"\xFFhk", false},  // not UTF-8
    };
    const std::vector<std::string> names = {
        "", "HK 01", "hk", "Hong Kong 1", "hongkong", "HONG KONG", "hong  kong", "香港 12 JP", "日本 东京 03",
        "Japan", "JP", "United States", "unitedstates", "美国 洛杉矶", "US-1", "u\xC5\xBF",  // u + long s
        "H\xE2\x84\xAA 01",  // H + Kelvin sign
        "\xE2\x84\xAA\xC5\xBF", "\xC5\xBFk", "ss", "\xC3\x9F", "SK", "İstanbul", "ıi", "ab", "b", "a", "abcde", "bde", "ace",
        "x-y_z: 1,2", "X-Y_Z: 1,2", "韩国", "한국", "カ", "ｋ",  // fullwidth k: no fold to k
        "\xC3\xBC", "\xC3\x9C", "Ü", "🇭🇰 01", "hk\t", "\xFFhk", "h\xE2\x84", "e\xCC\x81", "\xCE\xBC\xC2\xB5",
    };
    for (const auto& pattern : patterns) {
        const NamePattern compiled(pattern.text);
        EXPECT_EQ(compiled.isLiteral(), pattern.literal) << pattern.text;
        const QRegularExpression expression(QString::fromStdString(pattern.text), QRegularExpression::CaseInsensitiveOption);
        EXPECT_EQ(compiled.isValid(), expression.isValid()) << pattern.text;
        for (const auto& name : names)
            EXPECT_EQ(compiled.matches(name), expressionMatches(pattern.text, name)) << pattern.text << " / " << name;
    }
}

// Every character of a plain alternation against every code point of the first two planes (every
// character with a case is among them): the folded
// search and PCRE2's caseless matching agree (K, k and U+212A; S, s and U+017F; no fold elsewhere).
TEST(NamePatternTest, CaselessFoldingOfEveryCodePoint)
{
    std::vector<char32_t> codePoints;
    for (char32_t cp = 1; cp < 0x20000; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF)
            codePoints.push_back(cp);
    }
    std::vector<std::optional<std::string>> folded;
    folded.reserve(codePoints.size());
    QString subject;
    std::vector<qsizetype> offsets;  // the UTF-16 offset of each code point in the subject
    for (char32_t cp : codePoints) {
        folded.push_back(NamePattern::fold(utf8(cp)));
        offsets.push_back(subject.size());
        subject += QString::fromUcs4(&cp, 1);
    }
    std::vector<std::string> characters;
    for (char c = 'a'; c <= 'z'; ++c) {
        characters.emplace_back(1, c);
        characters.emplace_back(1, static_cast<char>(c - 'a' + 'A'));
    }
    for (char c = '0'; c <= '9'; ++c)
        characters.emplace_back(1, c);
    for (const char* c : {" ", "-", "_", ":", ",", "'", "\"", "&", "!", "@", "%", "=", "<", ">", "~", ";", "/", "港", "日",
                          "ぁ", "ヿ", "㐀", "一", "鿿", "가", "힣"})
        characters.emplace_back(c);
    int checked = 0;
    for (const auto& character : characters) {
        const NamePattern pattern(character);
        ASSERT_TRUE(pattern.isLiteral()) << character;
        const QRegularExpression expression(QRegularExpression::escape(QString::fromStdString(character)),
                                            QRegularExpression::CaseInsensitiveOption);
        std::vector<bool> byExpression(codePoints.size(), false);
        auto it = expression.globalMatch(subject);
        size_t index = 0;
        while (it.hasNext()) {
            const qsizetype at = it.next().capturedStart();
            while (index < offsets.size() && offsets[index] < at)
                ++index;
            ASSERT_LT(index, offsets.size());
            ASSERT_EQ(offsets[index], at);
            byExpression[index] = true;
        }
        for (size_t i = 0; i < codePoints.size(); ++i) {
            const std::optional<bool> quick = pattern.matchesFolded(folded[i]);
            ASSERT_TRUE(quick.has_value());
            EXPECT_EQ(*quick, byExpression[i]) << character << " against U+" << std::hex << static_cast<unsigned>(codePoints[i]);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    // The folds that make the case: the Kelvin sign is a k, the long s an s.
    EXPECT_TRUE(NamePattern("k").matches("\xE2\x84\xAA"));
    EXPECT_TRUE(NamePattern("S").matches("\xC5\xBF"));
}

TEST(NamePatternTest, NamesThatAreNotUtf8GoToTheExpression)
{
    EXPECT_FALSE(NamePattern::fold("\xFFhk").has_value());
    EXPECT_FALSE(NamePattern::fold("\xC0\xAF").has_value());      // overlong
    EXPECT_FALSE(NamePattern::fold("\xED\xA0\x80").has_value());  // surrogate
    EXPECT_FALSE(NamePattern::fold("\xE6\xB8").has_value());      // cut
    EXPECT_EQ(NamePattern::fold("HK \xE2\x84\xAA\xC5\xBF 港"), std::string("hk ks 港"));
    const NamePattern pattern("hk");
    EXPECT_EQ(pattern.matchesFolded(NamePattern::fold("\xFFhk")), std::nullopt);
    EXPECT_TRUE(pattern.matches("\xFFHK"));
}

}  // namespace
}  // namespace app::test
