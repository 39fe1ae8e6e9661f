/*
 * Recovers readable text from enciphered assets by trial. loadEncryptedAsset reads through
 * AssetBundle and hands the text to decode, which returns it untouched if it looks plain and
 * otherwise passes the trimmed text to decrypt. That tries the custom key pair before the default
 * one through aesCbcDecryptBase64, whose nullopt means that the next pair is due.
 */
#include "config/asset_decoder.h"

#include "config/aes_cipher.h"
#include "config/asset_bundle.h"
#include "config/crypto_config.h"
#include "log/log.h"

namespace app {

std::optional<QString> aesCbcDecryptBase64(const QString& text, const QString& key, const QString& iv)
{
    try {
        const auto cipher = AesCipher::decodeBase64Strict(text.trimmed().toLatin1());
        if (!cipher)
            return std::nullopt;
        const QByteArray plain = AesCipher::cbcDecrypt(*cipher, key.toUtf8(), iv.toUtf8());
        // A wrong key can by chance leave valid padding, so bytes that are not UTF-8 also count as
        // a failure, and decrypt goes on to the next pair.
        if (!AesCipher::isValidUtf8(plain))
            return std::nullopt;
        return QString::fromUtf8(plain);
    } catch (const CipherError&) {
        return std::nullopt;
    }
}

bool AssetDecoder::looksPlain(const QString& s)
{
    if (s.isEmpty())
        return true;
    const QChar first = s.front();
    if (first == u'{' || first == u'[' || first == u'<' || first == u'#')
        return true;
    // Beside the characters above, only these openings count: "port: 1" is plain, while "mode: x"
    // goes to decrypt, which gives it back when no pair opens it.
    for (const char* prefix : {"---", "proxies:", "mixed-port:", "port:", "dns:", "rules:"}) {
        if (s.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString AssetDecoder::decrypt(const QString& s)
{
    logLine(u"AssetDecoder", QStringLiteral("🔐 使用自定义 key 解密 (%1位)").arg(CryptoConfig::customKey().size()));
    if (auto plain = aesCbcDecryptBase64(s, CryptoConfig::customKey(), CryptoConfig::customIv())) {
        logLine(u"AssetDecoder", QStringLiteral("✅ 解密成功，结果长度=%1").arg(plain->size()));
        return *plain;
    }
    logLine(u"AssetDecoder", QStringLiteral("🔄 自定义 key 解密失败，回退尝试默认 key..."));
    if (auto plain = aesCbcDecryptBase64(s, CryptoConfig::defaultKey(), CryptoConfig::defaultIv())) {
        logLine(u"AssetDecoder", QStringLiteral("✅ 使用默认 key 解密成功"));
        return *plain;
    }
    logLine(u"AssetDecoder", QStringLiteral("❌ 所有 key 都无法解密，返回原内容"));
    return s;
}

QString AssetDecoder::decode(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (looksPlain(trimmed))
        return text;
    return decrypt(trimmed);
}

QCoro::Task<QString> loadEncryptedAsset(QString assetPath)
{
    co_return AssetDecoder::decode(AssetBundle::loadString(assetPath));
}

}  // namespace app
