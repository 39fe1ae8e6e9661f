#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace app {

class KeyProtector;
class LegacySecureStore;

// The process-wide encrypted key-value store of the user's credentials and settings: text keys to
// text values, held in memory and kept in ".secure_storage.dat" in the application-support folder,
// rewritten whole (and atomically) on every change.
//
// The file is one Base64 text of: a format byte, a fresh random 12-byte nonce and the AES-256-GCM
// ciphertext and tag of the compact JSON object of all keys. The key is random per installation and
// lives in ".secure_storage.key" beside it (sealed with DPAPI on Windows, readable only by the user
// elsewhere). A file that cannot be read is kept aside as ".secure_storage.dat.bad-<time>" before
// the first write replaces it. A file in the earlier format (AES-CTR under the built-in custom pair)
// is read once and rewritten in the current one.
//
// Every operation first completes the one load of the process; none throws to its caller.
class SecureStorage {
public:
    struct Options {
        QString folder;                          // empty: the application-support folder at first load
        KeyProtector* keyProtector = nullptr;    // nullptr: the platform's
        LegacySecureStore* legacyStore = nullptr;  // nullptr: the platform's
        // Called after the new file content is written to the temporary file and before it replaces
        // the store file; returning false stops there, as a crash would (tests).
        std::function<bool()> beforeReplace;
    };

    SecureStorage();
    explicit SecureStorage(Options options);
    SecureStorage(const SecureStorage&) = delete;
    SecureStorage& operator=(const SecureStorage&) = delete;

    // The process-wide store (made on first use, never freed).
    static SecureStorage& instance();

    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<> write(QString key, QString value);
    QCoro::Task<> deleteKey(QString key);

    // A step of the start-up: the migration itself happens in the first load; this only says so.
    QCoro::Task<> migrateLegacyStore();

    // Writes the whole map (when loaded); false when the file could not be written (logged).
    bool save();

    // The file encoding: plain JSON text to the Base64 file text and back. encryptContent throws
    // CipherError when no key can be had; decryptContent gives "" on any failure (logged).
    QString encryptContent(const QString& plain);
    QString decryptContent(const QString& text);

    QString storageFile() const;
    QString keyFile() const;

private:
    void _loadCache();
    void migrateFromPlatformStore();
    QString folder() const;
    std::optional<QByteArray> loadKey();
    QByteArray ensureKey();
    bool keepUnreadableFileAside();
    QString decryptContent(const QString& text, bool* earlierFormat);

    Options options;
    mutable QString resolvedFolder;
    std::optional<QMap<QString, QString>> cache;
    std::optional<QByteArray> key;
    bool keyFileUnusable = false;
    bool unreadableFilePending = false;
};

// The helpers every subsystem uses, on the process-wide store.
QCoro::Task<std::optional<QString>> secureRead(QString key);
QCoro::Task<> secureWrite(QString key, QString value);
QCoro::Task<> secureDelete(QString key);

}  // namespace app
