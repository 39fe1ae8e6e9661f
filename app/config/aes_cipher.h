#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace app {

// A failure of one cipher operation; what() is the reason (UTF-8).
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// The AES operations of the configuration and the encrypted store, on OpenSSL libcrypto.
class AesCipher {
public:
    // AES-CBC with PKCS7 padding; the key is 16, 24 or 32 bytes, the IV 16. Decryption throws
    // CipherError on a wrong length or bad padding.
    static QByteArray cbcEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);
    static QByteArray cbcDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv);

    // AES-256 in counter mode over PKCS7-padded text (the earlier store format; the IV is the initial
    // counter block). Decryption checks and removes the padding; throws CipherError.
    static QByteArray ctrPkcs7Decrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv);
    static QByteArray ctrPkcs7Encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);

    // AES-256-GCM: returns ciphertext followed by the 16-byte tag. Decryption throws CipherError when
    // the tag does not match (a changed byte, a wrong key).
    static QByteArray gcmEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce,
                                 const QByteArray& aad);
    static QByteArray gcmDecrypt(const QByteArray& cipherAndTag, const QByteArray& key, const QByteArray& nonce,
                                 const QByteArray& aad);

    // Bytes from the operating system's secure random source; throws CipherError when it fails.
    static QByteArray randomBytes(int count);

    // Standard Base64 (no characters outside the alphabet). Absent when the text is not Base64.
    static std::optional<QByteArray> decodeBase64Strict(const QByteArray& text);

    // Whether the bytes are well-formed UTF-8.
    static bool isValidUtf8(const QByteArray& bytes);
};

}  // namespace app
