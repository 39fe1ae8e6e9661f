#include "proxy/name_pattern.h"
#include "proxy/utf8_text.h"

namespace app {

namespace {

using utf8::kInvalid;
using utf8::nextCodePoint;

// The characters a plain alternation may hold: ASCII letters and digits, the blank, ASCII punctuation
// that is no metacharacter, and scripts without case (CJK ideographs, kana, Hangul syllables). For
// these the only other characters that PCRE2 matches caselessly are the other case of an ASCII
// letter, the Kelvin sign for k and the long s for s.
bool isWordCharacter(char32_t cp)
{
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9'))
        return true;
    switch (cp) {
    case ' ': case '-': case '_': case ':': case ',': case '\'': case '"': case '&': case '!': case '@':
    case '%': case '=': case '<': case '>': case '~': case ';': case '/':
        return true;
    default:
        break;
    }
    return (cp >= 0x3040 && cp <= 0x30FF)      // hiragana, katakana
        || (cp >= 0x3400 && cp <= 0x4DBF)      // CJK extension A
        || (cp >= 0x4E00 && cp <= 0x9FFF)      // CJK unified ideographs
        || (cp >= 0xAC00 && cp <= 0xD7A3);     // Hangul syllables
}

// The folded form of one character: every character of a caseless set of PCRE2 that holds an ASCII
// letter becomes the small letter; anything else stays.
char32_t foldCharacter(char32_t cp)
{
    if (cp >= 'A' && cp <= 'Z')
        return cp - 'A' + 'a';
    if (cp == 0x212A)  // KELVIN SIGN
        return 'k';
    if (cp == 0x017F)  // LATIN SMALL LETTER LONG S
        return 's';
    return cp;
}

struct Item {
    char32_t cp;
    bool optional;
};

// Every form of one alternative (2^n for n optional characters), added folded to `words`; false when
// the alternative is empty or can be empty.
bool addForms(const std::vector<Item>& items, std::vector<std::string>& words)
{
    std::vector<size_t> optional;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].optional)
            optional.push_back(i);
    }
    if (items.empty() || optional.size() == items.size() || optional.size() > 4)
        return false;
    for (unsigned choice = 0; choice < (1u << optional.size()); ++choice) {
        std::string word;
        size_t next = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].optional && !((choice >> next++) & 1u))
                continue;
            utf8::appendCodePoint(word, foldCharacter(items[i].cp));
        }
        words.push_back(std::move(word));
    }
    return true;
}

// The words of a plain alternation: alternatives of word characters, each character optionally
// followed by "?"; none for any other pattern.
std::optional<std::vector<std::string>> plainAlternation(std::string_view pattern)
{
    std::vector<std::string> words;
    std::vector<Item> items;
    size_t pos = 0;
    while (pos < pattern.size()) {
        const char32_t cp = nextCodePoint(pattern, pos);
        if (cp == '|') {
            if (!addForms(items, words))
                return std::nullopt;
            items.clear();
        } else if (cp == '?') {
            if (items.empty() || items.back().optional)
                return std::nullopt;  // nothing to repeat, or a lazy "??"
            items.back().optional = true;
        } else if (isWordCharacter(cp)) {
            items.push_back({cp, false});
        } else {
            return std::nullopt;
        }
    }
    if (!addForms(items, words))
        return std::nullopt;
    return words;
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern)
    : _words(plainAlternation(pattern))
{
    _expression.setPattern(QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size())));
    _expression.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    // A plain alternation always compiles; the expression is compiled only for a name that needs it.
    _valid = _words || _expression.isValid();
}

std::optional<std::string> NamePattern::fold(std::string_view name)
{
    std::string folded;
    folded.reserve(name.size());
    size_t pos = 0;
    while (pos < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[pos]);
        if (c < 0x80) {
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++pos;
            continue;
        }
        const char32_t cp = nextCodePoint(name, pos);
        if (cp == kInvalid)
            return std::nullopt;
        utf8::appendCodePoint(folded, foldCharacter(cp));
    }
    return folded;
}

std::optional<bool> NamePattern::matchesFolded(const std::optional<std::string>& folded) const
{
    if (!_words || !folded)
        return std::nullopt;
    for (const std::string& word : *_words) {
        if (folded->find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool NamePattern::matchesExpression(const QString& name) const
{
    return _valid
        && _expression
               .match(name, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption)
               .hasMatch();
}

bool NamePattern::matches(std::string_view name) const
{
    if (const auto quick = matchesFolded(fold(name)))
        return *quick;
    return matchesExpression(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace app
