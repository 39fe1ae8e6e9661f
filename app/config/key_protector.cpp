/*
 * Selects at compile time how the store's key is guarded: DPAPI on Windows, the unchanged bytes
 * elsewhere. Callers reach the chosen class through KeyProtector::platform(). On Windows a failed
 * protect() throws, while a failed unprotect() returns no value.
 */
#include "config/key_protector.h"

#include "config/aes_cipher.h"
#include "config/windows_data_protection.h"

#include <string>

namespace app {

namespace {

#ifdef _WIN32
// DPAPI, current-user scope.
class WindowsKeyProtector final : public KeyProtector {
public:
    QByteArray protect(const QByteArray& key) override
    {
        std::string sealed;
        // std::string serves as a byte buffer here; the conversions carry the length, so zero
        // bytes survive.
        if (!windows::protectData(key.toStdString(), sealed))
            throw CipherError("DPAPI protect failed");
        return QByteArray::fromStdString(sealed);
    }
    std::optional<QByteArray> unprotect(const QByteArray& stored) override
    {
        std::string opened;
        if (!windows::unprotectData(stored.toStdString(), opened))
            return std::nullopt;
        return QByteArray::fromStdString(opened);
    }
};
using PlatformKeyProtector = WindowsKeyProtector;
#else
// The key file itself is readable only by the user; the bytes are kept as they are.
class FileKeyProtector final : public KeyProtector {
public:
    QByteArray protect(const QByteArray& key) override { return key; }
    std::optional<QByteArray> unprotect(const QByteArray& stored) override { return stored; }
};
using PlatformKeyProtector = FileKeyProtector;
#endif

}  // namespace

KeyProtector& KeyProtector::platform()
{
    // Created on the first call and never deleted, so the reference stays valid while other static
    // objects are destroyed at exit.
    static KeyProtector* protector = new PlatformKeyProtector();
    return *protector;
}

}  // namespace app
