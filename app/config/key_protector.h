#pragma once

#include <QByteArray>

#include <optional>

namespace app {

// Guards the secret key of the encrypted store while it rests on disk. On Windows the key is sealed
// with DPAPI for the current user; elsewhere it is kept as it is in a file that only the user may
// read (the store sets the file's permissions). Tests may install their own.
class KeyProtector {
public:
    virtual ~KeyProtector() = default;

    // The bytes to keep on disk for the key; throws CipherError when the system refuses.
    virtual QByteArray protect(const QByteArray& key) = 0;
    // The key back from what protect() gave; absent when it cannot be opened (another user, damage).
    virtual std::optional<QByteArray> unprotect(const QByteArray& stored) = 0;

    // The protector of this platform (process-wide).
    static KeyProtector& platform();
};

}  // namespace app
