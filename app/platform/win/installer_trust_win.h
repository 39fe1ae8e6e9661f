#pragma once

// Whether a downloaded update installer may be started: its Authenticode signature verifies
// (WinVerifyTrust) and the certificate that signed it names the expected publisher. Plain Win32,
// no Qt.

#ifdef _WIN32
#include <string>

namespace app::windows {

enum class InstallerTrust {
    trusted,
    notSigned,       // no signature at all
    notTrusted,      // a signature that does not verify (altered file, untrusted or revoked chain, ...)
    wrongPublisher,  // verifies, but signed by someone else
    unreadable,      // the file cannot be opened
};

struct InstallerVerdict {
    InstallerTrust trust = InstallerTrust::unreadable;
    std::wstring signer;  // the signing certificate's display name, when there is one
    long status = 0;      // WinVerifyTrust's answer
};

// `expectedPublisher` is compared with the signer's display name exactly; an empty expectation
// accepts no signer.
InstallerVerdict verifyInstaller(const std::wstring& path, const std::wstring& expectedPublisher);

}  // namespace app::windows
#endif
