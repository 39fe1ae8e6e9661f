/*
 * Decides whether an update installer may be started. verify() asks the verifier in the shared
 * slot when one is set and the platform check otherwise. On Windows that check passes the native
 * path and the publisher to verifyInstaller and turns its verdict into a yes or a user text;
 * elsewhere it refuses.
 */
#include "platform/installer_signature.h"

#include "app_build_config.h"

#ifdef _WIN32
#include "platform/win/installer_trust_win.h"
#include <QDir>
#endif

namespace app {

namespace {

InstallerCheck platformCheck(const QString& path)
{
#ifdef _WIN32
    const windows::InstallerVerdict verdict =
        windows::verifyInstaller(QDir::toNativeSeparators(path).toStdWString(), InstallerSignature::publisher().toStdWString());
    switch (verdict.trust) {
    case windows::InstallerTrust::trusted:
        return {true, QString()};
    case windows::InstallerTrust::notSigned:
        return {false, QStringLiteral("安装包没有数字签名")};
    case windows::InstallerTrust::notTrusted:
        return {false, QStringLiteral("安装包的数字签名无效")};
    case windows::InstallerTrust::wrongPublisher:
        return {false, QStringLiteral("安装包不是由%1签名的").arg(InstallerSignature::publisher())};
    // Leaves the switch for the refusal below, so a verdict without a case of its own is refused
    // too.
    case windows::InstallerTrust::unreadable:
        break;
    }
    return {false, QStringLiteral("无法读取安装包")};
#else
    Q_UNUSED(path);
    return {false, QStringLiteral("此系统无法验证安装包的数字签名")};
#endif
}

}  // namespace

InstallerSignature::Verifier& InstallerSignature::verifier()
{
    // Starts empty, which sends verify() to the platform check.
    static Verifier value;
    return value;
}

InstallerCheck InstallerSignature::verify(const QString& path)
{
    return verifier() ? verifier()(path) : platformCheck(path);
}

QString InstallerSignature::publisher()
{
    return QString::fromUtf8(app::build::kInstallerPublisher);
}

void InstallerSignature::setVerifier(Verifier value)
{
    verifier() = std::move(value);
}

}  // namespace app
