#pragma once

#include <QString>

namespace app {

// The two AES key/IV pairs of protected configuration text and enciphered assets: the custom pair,
// tried first, and the default pair. Their values are settings of the build (app/config/CMakeLists.txt);
// each getter joins the text from its four-character pieces on every call, nothing is cached.
// Keys are 32 characters (AES-256), IVs 16; both are used as their UTF-8 bytes.
class CryptoConfig {
public:
    static QString customKey();
    static QString customIv();
    static QString defaultKey();
    static QString defaultIv();

    // Writes the key status lines: the kind and the length of each text, never a character of it.
    static void logStatus();
};

}  // namespace app
