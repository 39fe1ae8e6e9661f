#pragma once

#include <QString>

#include <functional>

namespace app {

// The answer of the installer check: whether a downloaded update installer may be started, and why not.
struct InstallerCheck {
    bool trusted = false;
    QString reason;  // a user text when not trusted
};

// Checks a downloaded update installer before it is started: on Windows its Authenticode signature
// must verify and name the publisher of the build setting; elsewhere no signature can be checked and
// nothing is trusted. Tests set a verifier of their own.
class InstallerSignature {
public:
    using Verifier = std::function<InstallerCheck(const QString& path)>;

    static InstallerCheck verify(const QString& path);
    // The signer name the installer's certificate must carry.
    static QString publisher();

    // An empty verifier goes back to the platform's.
    static void setVerifier(Verifier verifier);

private:
    static Verifier& verifier();
};

}  // namespace app
