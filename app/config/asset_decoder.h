#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// Turns the module's enciphered asset files back into text: a text that already looks plain is given
// back unchanged; anything else is taken as Base64 of AES-CBC under the custom pair, then the default
// pair, and given back trimmed when no pair opens it.
class AssetDecoder {
public:
    static QString decode(const QString& text);
    static bool looksPlain(const QString& text);
    static QString decrypt(const QString& text);
};

// The asset's text through the asset bundle, decoded by AssetDecoder. Asset errors reach the caller.
QCoro::Task<QString> loadEncryptedAsset(QString assetPath);

// Base64 of AES-CBC with PKCS7 padding, key and IV as UTF-8 texts. The text counts only when it is
// well-formed UTF-8; absent otherwise and on any failure. Writes no log line.
std::optional<QString> aesCbcDecryptBase64(const QString& text, const QString& key, const QString& iv);

}  // namespace app
