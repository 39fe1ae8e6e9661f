#pragma once

// Checks on the file name an update installer is saved and started under. Plain C++ (no Qt, no
// Win32), shared by the download and by the Windows start of the installer.

#include <functional>
#include <string>

namespace app {

enum class InstallerNameProblem {
    none,
    empty,
    controlCharacter,  // C0/C1 controls, or a character that reorders or hides text (RLO and kin)
    pathSeparator,
    reservedCharacter,
    reservedDeviceName,
    trailingDotOrSpace,
    tooLong,
};

// What is wrong with a plain installer file name (UTF-16); `none` when it may be used. A name that
// shows differently from what it is (a right-to-left override turning "exe.pdf" into "fdp.exe")
// is refused rather than cleaned.
InstallerNameProblem installerNameProblem(const std::u16string& name);

// A name that does not exist yet in the folder: `name` itself, else "<stem> (2)<ext>", "<stem> (3)<ext>"
// and so on, asking `exists` for each; empty when every candidate up to a bound is taken.
std::u16string unusedFileName(const std::u16string& name, const std::function<bool(const std::u16string&)>& exists);

}  // namespace app
