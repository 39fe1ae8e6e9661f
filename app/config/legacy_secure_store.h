#pragma once

#include <QMap>
#include <QString>

namespace app {

// The platform's older protected store that the encrypted store replaced. It is read once for the
// migration and emptied only after the new store file has been written. On a system without it
// (everything but the Windows build of the old client) it holds nothing. Tests install their own.
class LegacySecureStore {
public:
    virtual ~LegacySecureStore() = default;

    // Every entry; throws std::exception when the store cannot be read.
    virtual QMap<QString, QString> readAll() = 0;
    // Removes every entry; throws std::exception when that fails.
    virtual void deleteAll() = 0;

    static LegacySecureStore& platform();
};

}  // namespace app
