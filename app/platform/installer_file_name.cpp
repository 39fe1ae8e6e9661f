/*
 * Decides whether an installer name may be used and finds a free variant of a name.
 * installerNameProblem tests length, then each character, then the ending and the device names,
 * and reports the first problem met. unusedFileName does no such checks; it only numbers the name
 * until the caller's exists test says it is free.
 */
#include "platform/installer_file_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace app {

namespace {

constexpr std::size_t kMaxNameLength = 200;
constexpr int kMaxNumberedNames = 999;

bool isHiddenOrReordering(char16_t c)
{
    // Bidirectional marks, embeddings, overrides and isolates; zero-width characters; the BOM; the
    // interlinear annotation and object replacement characters.
    return c == 0x061C || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF
        || (c >= 0xFFF9 && c <= 0xFFFC);
}

bool isReservedDevice(const std::u16string& name)
{
    std::string stem;
    for (char16_t c : name) {
        // Windows reserves a device name whatever its extension, so "con.exe" is judged by "CON"
        // alone.
        if (c == u'.')
            break;
        if (c > 0x7F)
            return false;
        stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Spaces before the dot do not hide a device: "NUL .txt" still gives "NUL".
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end())
        return true;
    // Exactly one digit must follow: "COM1" is refused, "COM10" and "COMA" pass.
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0)
        && std::isdigit(static_cast<unsigned char>(stem[3]));
}

// Widens byte by byte, which is right for ASCII only; here it receives just decimal digits.
std::u16string ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

}  // namespace

InstallerNameProblem installerNameProblem(const std::u16string& name)
{
    if (name.empty())
        return InstallerNameProblem::empty;
    // Counts UTF-16 units, so a character outside the basic plane takes two of the 200.
    if (name.size() > kMaxNameLength)
        return InstallerNameProblem::tooLong;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isHiddenOrReordering(c))
            return InstallerNameProblem::controlCharacter;
        // A lone half of a surrogate pair is no character at all.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return InstallerNameProblem::controlCharacter;
            // Steps over the low half already checked, which would otherwise be refused below as a
            // lone one.
            ++i;
            continue;
        }
        if (c >= 0xDC00 && c <= 0xDFFF)
            return InstallerNameProblem::controlCharacter;
        if (c == u'/' || c == u'\\')
            return InstallerNameProblem::pathSeparator;
        if (std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos)
            return InstallerNameProblem::reservedCharacter;
    }
    // back() needs a character, which the test for an empty name guarantees. Windows drops
    // trailing dots and spaces, so the saved name would differ from the one checked.
    if (name.back() == u'.' || name.back() == u' ')
        return InstallerNameProblem::trailingDotOrSpace;
    if (isReservedDevice(name))
        return InstallerNameProblem::reservedDeviceName;
    return InstallerNameProblem::none;
}

std::u16string unusedFileName(const std::u16string& name, const std::function<bool(const std::u16string&)>& exists)
{
    if (!exists(name))
        return name;
    const std::size_t dot = name.rfind(u'.');
    // A leading dot starts no extension: ".setup" becomes ".setup (2)", while "app.tar.gz" becomes
    // "app.tar (2).gz".
    const bool hasExtension = dot != std::u16string::npos && dot > 0;
    const std::u16string stem = hasExtension ? name.substr(0, dot) : name;
    const std::u16string extension = hasExtension ? name.substr(dot) : std::u16string();
    for (int number = 2; number <= kMaxNumberedNames; ++number) {
        const std::u16string candidate = stem + u" (" + ascii(std::to_string(number)) + u")" + extension;
        if (!exists(candidate))
            return candidate;
    }
    // The caller must test for this empty result before using it as a file name.
    return {};
}

}  // namespace app
