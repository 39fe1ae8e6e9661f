/*
 * Puts the AES key and IV texts together from piece tables in the build settings: each getter
 * hands its own index list to one helper, which picks the pieces from a shared table. The status
 * lines call two of the getters again just to measure lengths.
 */
#include "config/crypto_config.h"

#include "config_build_settings.h"
#include "log/log.h"

namespace app {

namespace {

template <std::size_t N>
QString joinPieces(const std::array<int, N>& indices)
{
    QString text;
    // Four characters a piece sets the reserved capacity; the real length follows the pieces' own
    // sizes, so 8 indices reserve 32.
    text.reserve(static_cast<qsizetype>(N * 4));
    for (int index : indices) {
        const build::KeyPiece& piece = build::kConfigKeyPieces.at(static_cast<std::size_t>(index));
        text += QString::fromLatin1(piece.data(), static_cast<qsizetype>(piece.size()));
    }
    return text;
}

}  // namespace

QString CryptoConfig::customKey() { return joinPieces(build::kConfigCustomKeyPieces); }
QString CryptoConfig::customIv() { return joinPieces(build::kConfigCustomIvPieces); }
QString CryptoConfig::defaultKey() { return joinPieces(build::kConfigDefaultKeyPieces); }
QString CryptoConfig::defaultIv() { return joinPieces(build::kConfigDefaultIvPieces); }

void CryptoConfig::logStatus()
{
    logLine(u"CryptoConfig", QStringLiteral("🔐 AES 配置状态:"));
    logLine(u"CryptoConfig", QStringLiteral("  Key: 自定义(分片) (%1位)").arg(customKey().size()));
    logLine(u"CryptoConfig", QStringLiteral("  IV:  自定义(分片) (%1位)").arg(customIv().size()));
}

}  // namespace app
