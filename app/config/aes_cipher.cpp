/*
 * Encrypts and decrypts byte arrays with AES in CBC, CTR and GCM mode on OpenSSL's EVP interface,
 * with helpers for random bytes, Base64 and UTF-8. A cipher operation checks its lengths,
 * initialises a fresh context and hands it to runCipher, so no state passes between calls. CBC
 * leaves padding to OpenSSL, CTR pads by hand because it is a stream mode, and GCM carries its tag
 * behind the ciphertext. Cipher failures leave as CipherError, whereas bad Base64 or UTF-8 is an
 * ordinary return value.
 */
#include "config/aes_cipher.h"

#include <QStringDecoder>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace app {

namespace {

constexpr int kBlock = 16;
constexpr int kTagLength = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw CipherError("cipher context unavailable");
    return context;
}

// The key length picks the AES variant, so 24 bytes gives AES-192. OpenSSL gets the key as a bare
// pointer and reads as many bytes as the variant needs, so other lengths must throw before
// initialisation.
const EVP_CIPHER* cbcFor(int keyLength)
{
    switch (keyLength) {
    case 16: return EVP_aes_128_cbc();
    case 24: return EVP_aes_192_cbc();
    case 32: return EVP_aes_256_cbc();
    default: throw CipherError("Invalid key length: " + std::to_string(keyLength) + " bytes");
    }
}

// For CBC and CTR, OpenSSL reads 16 IV bytes from a bare pointer, so this check must come before
// initialisation.
void requireIv(const QByteArray& iv)
{
    if (iv.size() != kBlock)
        throw CipherError("Invalid IV length: " + std::to_string(iv.size()) + " bytes");
}

const auto* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

auto* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

// Runs one whole update/final pass of an initialised context.
QByteArray runCipher(EVP_CIPHER_CTX* context, const QByteArray& input, const char* finalError)
{
    // Padding can add up to one block: 16 plain bytes become 32 in CBC.
    QByteArray output(input.size() + kBlock, Qt::Uninitialized);
    int written = 0;
    if (EVP_CipherUpdate(context, bytes(output), &written, bytes(input), static_cast<int>(input.size())) != 1)
        throw CipherError("cipher update failed");
    int tail = 0;
    // The final step writes behind the update's output. It adds or checks the CBC padding, or
    // compares the GCM tag on decryption, so the caller supplies the text that fits its failure.
    if (EVP_CipherFinal_ex(context, bytes(output) + written, &tail) != 1)
        throw CipherError(finalError);
    // Cuts off the unused room. A 32-byte CBC text with 3 pad bytes gives 16 bytes from the update
    // and 13 from the final step, 29 in all.
    output.truncate(written + tail);
    return output;
}

QByteArray pkcs7Pad(const QByteArray& plain)
{
    // Ranges from 1 to 16: 20 bytes get 12 more and 32 bytes get a whole extra block, so the last
    // byte is a pad count in either case.
    const int padding = kBlock - static_cast<int>(plain.size() % kBlock);
    return plain + QByteArray(padding, static_cast<char>(padding));
}

QByteArray pkcs7Unpad(const QByteArray& padded)
{
    if (padded.isEmpty() || padded.size() % kBlock != 0)
        throw CipherError("Invalid data length: not a whole number of blocks");
    const int padding = static_cast<unsigned char>(padded.back());
    // This range keeps the loop below inside the data, which holds at least 16 bytes here.
    if (padding < 1 || padding > kBlock)
        throw CipherError("Invalid or corrupted pad block");
    for (qsizetype i = padded.size() - padding; i < padded.size(); ++i) {
        if (static_cast<unsigned char>(padded[i]) != padding)
            throw CipherError("Invalid or corrupted pad block");
    }
    return padded.left(padded.size() - padding);
}

QByteArray ctrApply(const QByteArray& input, const QByteArray& key, const QByteArray& iv)
{
    if (key.size() != 32)
        throw CipherError("Invalid key length: " + std::to_string(key.size()) + " bytes");
    requireIv(iv);
    CipherContext context = newContext();
    // Counter mode XORs the same key stream in both directions, so the encrypt flag 1 also serves
    // ctrPkcs7Decrypt.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, bytes(key), bytes(iv), 1) != 1)
        throw CipherError("cipher initialisation failed");
    return runCipher(context.get(), input, "cipher final failed");
}

}  // namespace

QByteArray AesCipher::cbcEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    requireIv(iv);
    CipherContext context = newContext();
    if (EVP_CipherInit_ex(context.get(), cbcFor(static_cast<int>(key.size())), nullptr, bytes(key), bytes(iv), 1) != 1)
        throw CipherError("cipher initialisation failed");
    return runCipher(context.get(), plain, "encryption failed");
}

QByteArray AesCipher::cbcDecrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv)
{
    requireIv(iv);
    if (cipher.isEmpty() || cipher.size() % kBlock != 0)
        throw CipherError("Invalid data length: " + std::to_string(cipher.size())
                          + " bytes is not a whole number of 16-byte blocks");
    CipherContext context = newContext();
    if (EVP_CipherInit_ex(context.get(), cbcFor(static_cast<int>(key.size())), nullptr, bytes(key), bytes(iv), 0) != 1)
        throw CipherError("cipher initialisation failed");
    return runCipher(context.get(), cipher, "Invalid or corrupted pad block");
}

QByteArray AesCipher::ctrPkcs7Decrypt(const QByteArray& cipher, const QByteArray& key, const QByteArray& iv)
{
    if (cipher.isEmpty() || cipher.size() % kBlock != 0)
        throw CipherError("Invalid data length: not a whole number of blocks");
    return pkcs7Unpad(ctrApply(cipher, key, iv));
}

QByteArray AesCipher::ctrPkcs7Encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    return ctrApply(pkcs7Pad(plain), key, iv);
}

QByteArray AesCipher::gcmEncrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& nonce,
                                 const QByteArray& aad)
{
    if (key.size() != 32)
        throw CipherError("Invalid key length");
    CipherContext context = newContext();
    EVP_CIPHER_CTX* c = context.get();
    // The cipher is set first, then the nonce length, then key and nonce. Without the length in
    // place, OpenSSL would read the nonce at its default of 12 bytes.
    if (EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_EncryptInit_ex(c, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        throw CipherError("cipher initialisation failed");
    int ignored = 0;
    // A null output pointer marks this data as authenticated but not encrypted; it must go in
    // before the text itself.
    if (!aad.isEmpty() && EVP_EncryptUpdate(c, nullptr, &ignored, bytes(aad), static_cast<int>(aad.size())) != 1)
        throw CipherError("cipher update failed");
    QByteArray output = runCipher(c, plain, "encryption failed");
    QByteArray tag(kTagLength, Qt::Uninitialized);
    // The tag exists only once the final step inside runCipher has run.
    if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagLength, bytes(tag)) != 1)
        throw CipherError("authentication tag unavailable");
    return output + tag;
}

QByteArray AesCipher::gcmDecrypt(const QByteArray& cipherAndTag, const QByteArray& key, const QByteArray& nonce,
                                 const QByteArray& aad)
{
    if (key.size() != 32)
        throw CipherError("Invalid key length");
    if (cipherAndTag.size() < kTagLength)
        throw CipherError("Invalid data length: shorter than the authentication tag");
    QByteArray tag = cipherAndTag.right(kTagLength);
    const QByteArray cipher = cipherAndTag.left(cipherAndTag.size() - kTagLength);
    CipherContext context = newContext();
    EVP_CIPHER_CTX* c = context.get();
    if (EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || EVP_DecryptInit_ex(c, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        throw CipherError("cipher initialisation failed");
    int ignored = 0;
    if (!aad.isEmpty() && EVP_DecryptUpdate(c, nullptr, &ignored, bytes(aad), static_cast<int>(aad.size())) != 1)
        throw CipherError("cipher update failed");
    // The expected tag must be set before runCipher, whose final step compares it with the
    // computed one.
    if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagLength, bytes(tag)) != 1)
        throw CipherError("authentication tag rejected");
    // On a mismatch the throw discards the bytes already decrypted, so the caller gets none of
    // them.
    return runCipher(c, cipher, "integrity check failed (wrong key or changed data)");
}

QByteArray AesCipher::randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), count) != 1)
        throw CipherError("secure random source failed");
    return out;
}

std::optional<QByteArray> AesCipher::decodeBase64Strict(const QByteArray& text)
{
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

bool AesCipher::isValidUtf8(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts lazily: the work happens on assignment to a QString, so this variable is
    // needed before hasError() can tell anything.
    const QString decoded = decoder.decode(data);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

}  // namespace app
