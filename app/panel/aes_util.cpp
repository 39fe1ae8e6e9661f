/*
 * Turns request text into an encrypted path segment with AES-128-CBC, using one IV that outlives
 * the process in the secure store. init runs first: it reads the stored IV, or makes and stores
 * one, and leaves it in the static _iv. encryptPath is synchronous and cannot await the store, so
 * it depends on that earlier call. encrypt itself keeps no state and takes its IV as an argument.
 */
#include "panel/aes_util.h"

#include "config/secure_storage.h"
#include "log/log.h"

#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace app {

namespace {

// Changing this name orphans the stored IV, so the next init would make a different one.
const QString kIvKey = QStringLiteral("middleware_iv");

}  // namespace

QCoro::Task<> AesUtil::init()
{
    co_await loadOrCreateIv();
}

// Each byte becomes exactly two digits, zero-padded (5 gives "05"), so the result has the 16
// characters that loadOrCreateIv demands of a stored value.
QString AesUtil::randomIv()
{
    // QRandomGenerator::system() draws from the operating system's secure source.
    QString iv;
    for (int i = 0; i < 8; ++i)
        iv += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return iv;
}

// Looks in memory, then in the store, and only then makes a new IV.
QCoro::Task<QString> AesUtil::loadOrCreateIv()
{
    if (_iv)
        co_return QString(*_iv);  // a copy: the task takes what it is given by moving
    // The store never throws; a value it cannot keep lives in memory for this run only.
    std::optional<QString> stored = co_await secureRead(kIvKey);
    // Only the length is checked. A missing value or one of another length is replaced below and
    // overwritten in the store.
    if (stored && stored->size() == 16) {
        _iv = stored;
        co_return *stored;
    }
    QString fresh = randomIv();
    co_await secureWrite(kIvKey, fresh);
    _iv = fresh;
    co_return fresh;
}

QByteArray AesUtil::keyBytes(const QByteArray& bytes)
{
    // The cut counts bytes, not characters, so a multi-byte UTF-8 character can be split at the
    // limit.
    if (bytes.size() >= 16)
        return bytes.left(16);
    // Fewer than 16 bytes here, so the count below is positive: a 10-byte key gets 6 zero bytes.
    QByteArray out = bytes;
    out.append(QByteArray(16 - bytes.size(), '\0'));
    return out;
}

QString AesUtil::encrypt(const QString& text, const QString& key, const QString& iv)
{
    try {
        const QByteArray keyData = keyBytes(key.toUtf8());
        const QByteArray ivData = keyBytes(iv.toUtf8());
        const QByteArray plain = text.toUtf8();
        // The smart pointer frees the context on each way out, the throws below included.
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        if (!ctx)
            throw std::runtime_error("cipher context unavailable");
        // OpenSSL gets bare pointers without lengths and reads 16 bytes from each, which is why
        // both went through keyBytes.
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                               reinterpret_cast<const unsigned char*>(keyData.constData()),
                               reinterpret_cast<const unsigned char*>(ivData.constData()))
            != 1)
            throw std::runtime_error("cipher init failed");
        // Padding adds 1 to 16 bytes, so 16 spare bytes are enough. A 20-byte text gets a buffer
        // of 36, of which 32 are used.
        QByteArray out(plain.size() + 16, '\0');
        int written = 0;
        int finalLen = 0;
        if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                              reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
            != 1)
            throw std::runtime_error("cipher update failed");
        // Writes the padded last block right behind what the update produced; for 20 bytes that is
        // 16 and 16.
        if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &finalLen) != 1)
            throw std::runtime_error("cipher final failed");
        out.truncate(written + finalLen);
        return QString::fromLatin1(out.toBase64());
    } catch (const std::exception& error) {
        // Logged here and passed on, so the caller must still handle the failure.
        logLine(u"AesUtil", QStringLiteral("Encryption error: %1").arg(QString::fromUtf8(error.what())));
        throw;
    }
}

QString AesUtil::encryptPath(const QString& text, const QString& key, const QString& prefix)
{
    if (!_iv)
        throw std::logic_error("AesUtil not initialized. Call init() first.");
    const QString cipher = encrypt(text, key, *_iv);
    // encrypt already returns Base64, which may hold "/" or "+". Encoding that text again yields
    // neither, so no extra path separator appears. A text under 16 bytes gives 24 characters, then
    // 32.
    return prefix + QLatin1Char('/') + QString::fromLatin1(cipher.toUtf8().toBase64());
}

}  // namespace app
