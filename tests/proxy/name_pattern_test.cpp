// Group patterns answered by the word search must give the expression's answer, and the line-start
// search of the post-processing must find what a multi-line "^" finds.

#include "proxy/core_config_loader.h"
#include "proxy/name_pattern.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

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

TEST(PostProcessLineStartTest, SameAnswerAsMultiLineCaret)
{
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("dns:"),
        QStringLiteral("dns: x\ntun:"),
        QStringLiteral("x\ndns:"),
        QStringLiteral("x\rdns:"),
        QStringLiteral("x\r\ndns:"),
        QStringLiteral(" dns:"),
        QStringLiteral("xdns:\n"),
        QStringLiteral("\n"),
        QStringLiteral("a\n\ndns: 1\n"),
        QStringLiteral("dns\n"),
        QStringLiteral("x\n dns:"),
        QStringLiteral("x\ndn"),
        QStringLiteral("x\u2028dns:"),
        QStringLiteral("x\u0085dns:"),
        QStringLiteral("\u010Adns:"),  // a character whose low byte is a line feed
        QStringLiteral("\u0A00dns:"),  // and one whose high byte is
        QStringLiteral("\u4E0A\u0A0Atun:\ndns:"),
        QStringLiteral("name: \"tun: dns: x\"\ntun:"),
        QStringLiteral("中文\n中文\ndns:"),
    };
    for (const QString& prefix : {QStringLiteral("dns:"), QStringLiteral("tun:")}) {
        const QRegularExpression caret(QStringLiteral("^") + QRegularExpression::escape(prefix),
                                       QRegularExpression::MultilineOption);
        for (const QString& text : texts)
            EXPECT_EQ(CoreConfigLoader::hasLineStartingWith(text, prefix), caret.match(text).hasMatch())
                << prefix.toStdString() << " in " << text.toStdString();
        // The same with the text at every offset of a longer one, so that the line feeds fall on
        // either half of the bytes memchr reads.
        for (const QString& text : texts) {
            for (int lead = 0; lead < 3; ++lead) {
                const QString longer = QString(lead, QLatin1Char('y')) + QStringLiteral("\n") + text;
                EXPECT_EQ(CoreConfigLoader::hasLineStartingWith(longer, prefix), caret.match(longer).hasMatch())
                    << prefix.toStdString() << " in " << longer.toStdString();
            }
        }
    }
}

// The controller port is put in where the former whole-text replacement put it.
TEST(PostProcessLineStartTest, ControllerPortAsTheWholeTextReplacement)
{
    const QRegularExpression controller(
        QStringLiteral("external-controller:[ \\t]*(?:127\\.0\\.0\\.1:9090|'127\\.0\\.0\\.1:9090'|"
                       "\"127\\.0\\.0\\.1:9090\")(?=[ \\t]*(?:#[^\\n]*)?$)"),
        QRegularExpression::MultilineOption);
    const std::vector<QString> texts = {
        QStringLiteral("external-controller: 127.0.0.1:9090"),
        QStringLiteral("external-controller: 127.0.0.1:9090 # the app's\ndns:\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090x\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090\t\r\n"),
        QStringLiteral("  external-controller: 0.0.0.0:9090\nexternal-controller: '127.0.0.1:9090'\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090\nexternal-controller:\t\"127.0.0.1:9090\"  \n"),
        QStringLiteral("x: external-controller: 127.0.0.1:9090\n"),
        QStringLiteral("external-controller:external-controller: 127.0.0.1:9090\n"),
        QStringLiteral("external-controller: \n127.0.0.1:9090\n"),
        QStringLiteral("external-controller: 127.0.0.1:9090 #\u4E2D\n- \u010A\n"),
        QStringLiteral("external-controller-tls: 127.0.0.1:9090\n"),
    };
    for (const QString& text : texts) {
        QString expected = text;
        expected.replace(controller, QStringLiteral("external-controller: 127.0.0.1:19090"));
        const QString out = CoreConfigLoader::postProcessConfig(text, false);
        EXPECT_TRUE(out.startsWith(expected)) << text.toStdString() << " -> " << out.toStdString();
    }
}

// The tun section's enable flag and dns-hijack go where the former whole-text expression put them.
TEST(PostProcessLineStartTest, TunFlagAsTheWholeTextExpression)
{
    const QRegularExpression enable(QStringLiteral("^tun:[ \\t]*\\n[ \\t]*enable:[ \\t]*(true|false)"),
                                    QRegularExpression::MultilineOption);
    const auto reference = [&](QString text, const QString& flag) {
        const auto match = enable.match(text);
        if (match.hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("tun:\n  enable: ") + flag);
        if (!text.contains(QLatin1String("dns-hijack:"))) {
            const auto again = enable.match(text);
            if (again.hasMatch())
                text.insert(again.capturedEnd(), QStringLiteral("\n  dns-hijack:\n    - any:53"));
        }
        return text;
    };
    const std::vector<QString> texts = {
        QStringLiteral("dns:\ntun:\n  enable: false\n"),
        QStringLiteral("dns:\ntun:  \t\n\t enable:\ttrue"),
        QStringLiteral("dns:\ntun: x\n  enable: true\ntun:\n  enable: false\n  dns-hijack:\n    - a\n"),
        QStringLiteral("dns:\ntun:\n  stack: system\n  enable: true\n"),
        QStringLiteral("dns:\ntun:\n\n  enable: true\n"),
        QStringLiteral("dns:\ntun:"),
        QStringLiteral("dns:\ntun:\n"),
        QStringLiteral("dns:\n tun:\n  enable: true\ntun:\n  enable: trueish\n"),
        QStringLiteral("dns:\ntun:\r\n  enable: true\n"),
        QStringLiteral("tun:\n  enable: false\ndns:\ntun:\n  enable: true\n"),
    };
    for (const QString& text : texts) {
        for (const bool on : {true, false}) {
            const QString out = CoreConfigLoader::postProcessConfig(text, on);
            const QString expected = reference(text, on ? QStringLiteral("true") : QStringLiteral("false"));
            EXPECT_EQ(out, expected) << text.toStdString();
        }
    }
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun: a\ntun: b\nxtun:\ntun:", u"tun:", 1), 7);
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun: a\ntun: b\nxtun:\ntun:", u"tun:", 8), 20);
    EXPECT_EQ(CoreConfigLoader::lineStartingWith(u"tun:", u"tun:", 5), -1);
}

// A lone surrogate somewhere in the text (not UTF-16) made every whole-text expression fail: the port
// stayed, and a second dns: and tun: section were appended. The port and the flag are put in and the
// sections found.
TEST(PostProcessLineStartTest, TextWithALoneSurrogate)
{
    QString text = QStringLiteral("external-controller: 127.0.0.1:9090\ndns:\n  enable: true\ntun:\n  enable: false\n"
                                  "  dns-hijack:\n    - any:53\nproxies:\n  - name: x");
    text += QChar(0xD800);
    text += QStringLiteral("\n");
    const QString out = CoreConfigLoader::postProcessConfig(text, true);
    EXPECT_TRUE(out.startsWith(QStringLiteral("external-controller: 127.0.0.1:19090\ndns:\n")));
    EXPECT_EQ(out.count(QStringLiteral("dns:\n")), 1);
    EXPECT_EQ(out.count(QStringLiteral("tun:\n")), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("\ntun:\n  enable: true\n")));
}

}  // namespace
}  // namespace app::test
