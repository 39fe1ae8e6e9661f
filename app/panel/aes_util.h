#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// AES helpers of the request-path encryption, and the request-path IV: 16 lower-case hexadecimal
// characters made once per installation and kept under "middleware_iv".
class AesUtil {
public:
    // Loads or makes the IV.
    static QCoro::Task<> init();
    static QCoro::Task<QString> loadOrCreateIv();

    // The IV, absent until init has run.
    static std::optional<QString> middlewareIv() { return _iv; }

    // prefix + "/" + Base64 of the UTF-8 bytes of encrypt(text, key, IV). Throws std::logic_error
    // when the IV is not made yet.
    static QString encryptPath(const QString& text, const QString& key, const QString& prefix);
    // Base64 of AES-CBC with PKCS7 padding of the UTF-8 text; key and IV bytes through keyBytes.
    static QString encrypt(const QString& text, const QString& key, const QString& iv);
    // The first 16 bytes, or the bytes padded with zero bytes to 16.
    static QByteArray keyBytes(const QByteArray& bytes);

    // Forgets the IV held in memory (a new run, in tests).
    static void reset() { _iv.reset(); }

private:
    static QString randomIv();
    static inline std::optional<QString> _iv;
};

}  // namespace app
