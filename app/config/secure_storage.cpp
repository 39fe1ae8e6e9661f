/*
 * Keeps a map of names to texts in one encrypted file, loaded into memory on first use and written
 * back whole after a change. _loadCache decrypts the file or, when there is none, takes over the
 * entries of the platform's older store. save turns the map into JSON, encrypts it with a random
 * key that lies wrapped by the KeyProtector in a second file, and swaps the result in by a rename.
 * Files that cannot be used are noted in flags while loading and renamed before a new one takes
 * their place.
 */
#include "config/secure_storage.h"

#include "config/aes_cipher.h"
#include "config/crypto_config.h"
#include "config/key_protector.h"
#include "config/legacy_secure_store.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/standard_paths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace app {

namespace {

// The first byte of the stored content. It is also handed to the cipher on both sides, so
// encryptContent and decryptContent must agree on it.
constexpr char kFormatVersion = 0x01;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kKeyLength = 32;

void log(const QString& message)
{
    logLine(u"SecureStorage", message);
}

std::filesystem::path fsPath(const QString& path)
{
    // Going through UTF-16 keeps non-ASCII folder names independent of the local 8-bit code page
    // on Windows.
    return std::filesystem::path(path.toStdU16String());
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes the bytes to "<path>.tmp", flushes them to the disk and renames the file over the path.
// The hook may stop before the rename (a crash in tests). Gives an error text, empty on success.
QString writeFileAtomically(const QString& path, const QByteArray& content, const std::function<bool()>& beforeReplace)
{
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // Set while the file is still empty, so that on Unix the content is not first written under
    // wider default permissions.
    file.setPermissions(kOwnerOnly);
    // A short write counts as a failure too; the file at the real path has not been touched yet.
    if (file.write(content) != content.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(temporary);
        return error;
    }
#ifndef _WIN32
    ::fsync(file.handle());
#endif
    // Must come before the rename, which Windows refuses while the file is open here.
    file.close();
    // The temporary file stays behind, as after a real crash; the next call removes it at its
    // start.
    if (beforeReplace && !beforeReplace())
        return QStringLiteral("写入被中断");
    std::error_code error;
    // Replaces an existing target, which QFile::rename would refuse to do.
    std::filesystem::rename(fsPath(temporary), fsPath(path), error);
    if (error) {
        QFile::remove(temporary);
        return QString::fromStdString(error.message());
    }
    return {};
}

// "<path>.bad-<time>", unused so far.
QString asideName(const QString& path)
{
    const QString stamp = Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = path + QStringLiteral(".bad-") + stamp;
    // The stamp counts whole seconds, so a second file set aside within the same second gets "-1",
    // the next "-2".
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    return candidate;
}

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

SecureStorage::SecureStorage() : SecureStorage(Options{}) {}

SecureStorage::SecureStorage(Options value) : options(std::move(value)) {}

SecureStorage& SecureStorage::instance()
{
    // Never deleted, so it can still be used while other static objects are being destroyed at
    // exit.
    static SecureStorage* storage = new SecureStorage();
    return *storage;
}

QString SecureStorage::folder() const
{
    // Resolved once and then kept, so the storage file and its key stay in the same folder for the
    // life of the object.
    if (resolvedFolder.isEmpty())
        resolvedFolder = options.folder.isEmpty() ? StandardPaths::applicationSupport() : options.folder;
    return resolvedFolder;
}

QString SecureStorage::storageFile() const
{
    return folder() + QStringLiteral("/.secure_storage.dat");
}

QString SecureStorage::keyFile() const
{
    return folder() + QStringLiteral("/.secure_storage.key");
}

// Gives no key both when there is no key file and when the file cannot be used. Only the second
// case sets keyFileUnusable, which tells ensureKey to move that file away first.
std::optional<QByteArray> SecureStorage::loadKey()
{
    if (key)
        return key;
    QFile file(keyFile());
    if (!file.exists())
        return std::nullopt;
#ifndef _WIN32
    // Any permission beyond reading and writing by the owner is removed. The "User" flags are
    // tolerated because Qt reports the current user's access through them as well.
    if (file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        file.setPermissions(kOwnerOnly);
#endif
    KeyProtector& protector = options.keyProtector ? *options.keyProtector : KeyProtector::platform();
    if (file.open(QIODevice::ReadOnly)) {
        const auto stored = AesCipher::decodeBase64Strict(file.readAll().trimmed());
        const auto opened = stored ? protector.unprotect(*stored) : std::nullopt;
        // Unwrapped bytes of another length are treated like a damaged file, since the cipher key
        // has to be 32 bytes.
        if (opened && opened->size() == kKeyLength) {
            key = *opened;
            return key;
        }
    }
    keyFileUnusable = true;
    return std::nullopt;
}

// Called only for encrypting, so merely reading never creates a key. A new key cannot open older
// content; save has therefore loaded or set aside the old file before it gets here.
QByteArray SecureStorage::ensureKey()
{
    if (auto existing = loadKey())
        return *existing;
    // An unusable key file is kept aside, never overwritten: it may still open a file kept aside.
    if (keyFileUnusable && QFileInfo::exists(keyFile())) {
        const QString aside = asideName(keyFile());
        if (!QFile::rename(keyFile(), aside))
            throw CipherError("无法保留无法使用的密钥文件");
        log(QStringLiteral("⚠️ 无法使用的密钥文件已保留为: ") + QFileInfo(aside).fileName());
    }
    KeyProtector& protector = options.keyProtector ? *options.keyProtector : KeyProtector::platform();
    const QByteArray fresh = AesCipher::randomBytes(kKeyLength);
    QDir().mkpath(folder());
    const QString error = writeFileAtomically(keyFile(), protector.protect(fresh).toBase64(), {});
    if (!error.isEmpty())
        throw CipherError(("无法写入密钥文件: " + error).toStdString());
    keyFileUnusable = false;
    // Remembered only once it is on the disk; otherwise content could be encrypted with a key that
    // is lost at exit.
    key = fresh;
    return fresh;
}

QString SecureStorage::encryptContent(const QString& plain)
{
    const QByteArray secret = ensureKey();
    const QByteArray header(1, kFormatVersion);
    // A fresh nonce for each encryption, because GCM must not see the same nonce twice under one
    // key.
    const QByteArray nonce = AesCipher::randomBytes(kNonceLength);
    const QByteArray sealed = AesCipher::gcmEncrypt(plain.toUtf8(), secret, nonce, header);
    // Layout: version, nonce, then ciphertext with its tag. The two bytes "{}" become 1 + 12 + 2 +
    // 16 = 31 bytes, or 44 Base64 characters.
    return QString::fromLatin1((header + nonce + sealed).toBase64());
}

QString SecureStorage::decryptContent(const QString& text)
{
    return decryptContent(text, nullptr);
}

// Tries the current format first, then the earlier one, and sets the flag only when the earlier
// one succeeded. Failures do not leave the method: they are logged and give an empty text.
QString SecureStorage::decryptContent(const QString& text, bool* earlierFormat)
{
    try {
        const auto raw = AesCipher::decodeBase64Strict(text.trimmed().toLatin1());
        if (!raw || raw->isEmpty())
            throw CipherError("内容不是有效的 Base64");
        QString failure;
        // At least 1 + 12 + 16 = 29 bytes are needed for an empty plain text; shorter content can
        // only be of the earlier format.
        if (raw->size() >= 1 + kNonceLength + kTagLength && raw->at(0) == kFormatVersion) {
            if (const auto secret = loadKey()) {
                try {
                    const QByteArray plain = AesCipher::gcmDecrypt(raw->mid(1 + kNonceLength), *secret,
                                                                   raw->mid(1, kNonceLength), raw->left(1));
                    return QString::fromUtf8(plain);
                } catch (const CipherError& e) {
                    // Kept instead of thrown, because content of the earlier format may happen to
                    // start with the same byte. If that attempt fails too, this first reason is
                    // the one reported.
                    failure = e.message();
                }
            } else {
                failure = QStringLiteral("本机密钥不存在或无法使用");
            }
        }
        // The earlier format: AES-CTR with PKCS7 padding under the built-in custom pair. It counts only
        // as a well-formed JSON object, so that a chance valid padding of another content cannot win.
        try {
            const QByteArray plain = AesCipher::ctrPkcs7Decrypt(*raw, CryptoConfig::customKey().toUtf8(),
                                                                CryptoConfig::customIv().toUtf8());
            if (AesCipher::isValidUtf8(plain) && plain.trimmed().startsWith('{')) {
                if (earlierFormat)
                    *earlierFormat = true;
                return QString::fromUtf8(plain);
            }
            if (failure.isEmpty())
                failure = QStringLiteral("解密结果不是有效的 JSON 文本");
        } catch (const CipherError& e) {
            if (failure.isEmpty())
                failure = e.message();
        }
        throw CipherError(failure.toStdString());
    } catch (const CipherError& e) {
        log(QStringLiteral("解密失败: ") + e.message());
        return {};
    }
}

void SecureStorage::_loadCache()
{
    if (cache)
        return;
    // Set before anything can fail, so loading is tried only once per object, and both the
    // migration and save find a map to work on.
    cache.emplace();
    const QString path = storageFile();
    if (!QFileInfo::exists(path)) {
        migrateFromPlatformStore();
        return;
    }
    bool earlierFormat = false;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QString decrypted = decryptContent(QString::fromUtf8(file.readAll()), &earlierFormat);
        // A stored object is at least "{}", so an empty text can only mean failure. The flag makes
        // the next save keep the file aside.
        if (decrypted.isEmpty()) {
            unreadableFilePending = true;
            return;
        }
        const auto json = nlohmann::json::parse(decrypted.toStdString());
        if (!json.is_object())
            throw std::runtime_error("存储内容不是 JSON 对象");
        // Filled separately and taken over at the end, so a value that is not a text rejects the
        // file as a whole instead of leaving half of it loaded.
        QMap<QString, QString> loaded;
        for (const auto& [name, value] : json.items()) {
            if (!value.is_string())
                throw std::runtime_error("存储值不是文本: " + name);
            loaded.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
        }
        *cache = loaded;
        log(QStringLiteral("📋 文件存储加载成功，共 %1 个 key").arg(cache->size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ 加载缓存失败: ") + errorText(e));
        cache->clear();
        unreadableFilePending = true;
        return;
    }
    // Reached only after a complete load. If saving fails, the file keeps its earlier format and
    // is converted on a later start.
    if (earlierFormat && save())
        log(QStringLiteral("🔄 旧格式存储文件已改用本机密钥重新加密"));
}

void SecureStorage::migrateFromPlatformStore()
{
    LegacySecureStore& legacy = options.legacyStore ? *options.legacyStore : LegacySecureStore::platform();
    QMap<QString, QString> entries;
    try {
        entries = legacy.readAll();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Windows DPAPI 迁移失败: ") + errorText(e));
        cache->clear();
        return;
    }
    // Nothing is written here, so no file exists until the first change, and the next start looks
    // into the old store again.
    if (entries.isEmpty()) {
        log(QStringLiteral("Windows DPAPI 无旧数据"));
        return;
    }
    log(QStringLiteral("🔄 Windows DPAPI → 文件存储: 发现 %1 项，开始迁移...").arg(entries.size()));
    *cache = entries;
    if (!save())
        return;  // the old entries stay where they are until a file holds them
    try {
        // A failure here does no harm to the new file: since it now exists, later starts read it
        // and do not come back to the old store.
        legacy.deleteAll();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Windows DPAPI 迁移失败: ") + errorText(e));
        return;
    }
    log(QStringLiteral("✅ Windows DPAPI → 文件存储迁移完成"));
}

// Gives false only if the rename fails; the flag then stays set, so each later save tries again
// before it may write. A file that has disappeared meanwhile needs no keeping.
bool SecureStorage::keepUnreadableFileAside()
{
    if (!unreadableFilePending)
        return true;
    const QString path = storageFile();
    if (QFileInfo::exists(path)) {
        const QString aside = asideName(path);
        if (!QFile::rename(path, aside))
            return false;
        log(QStringLiteral("⚠️ 无法读取的存储文件已保留为: ") + QFileInfo(aside).fileName());
    }
    unreadableFilePending = false;
    return true;
}

bool SecureStorage::save()
{
    if (!cache)
        return false;
    try {
        // Has to come before encryptContent, which may create a new key, and before the write,
        // which would replace the unreadable file.
        if (!keepUnreadableFileAside())
            throw std::runtime_error("无法保留无法读取的旧存储文件，未覆盖");
        nlohmann::json json = nlohmann::json::object();
        for (auto it = cache->cbegin(); it != cache->cend(); ++it)
            json[it.key().toStdString()] = it.value().toStdString();
        const QString content = encryptContent(QString::fromStdString(json.dump()));
        QDir().mkpath(folder());
        const QString error = writeFileAtomically(storageFile(), content.toLatin1(), options.beforeReplace);
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("保存缓存失败: ") + errorText(e));
        return false;
    }
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString name)
{
    _loadCache();
    const auto it = cache->constFind(name);
    // A name that is not stored gives no value, which callers can tell apart from a stored empty
    // text.
    if (it == cache->cend())
        co_return std::nullopt;
    co_return std::optional<QString>(*it);
}

QCoro::Task<> SecureStorage::write(QString name, QString value)
{
    _loadCache();
    cache->insert(name, value);
    // A failed save is only logged. The value stays in memory and goes out with the next
    // successful save, which writes the whole map.
    save();
    co_return;
}

QCoro::Task<> SecureStorage::deleteKey(QString name)
{
    _loadCache();
    cache->remove(name);
    // Saves even when the name was not stored.
    save();
    co_return;
}

QCoro::Task<> SecureStorage::migrateLegacyStore()
{
    // Neither migrates nor loads anything itself; the first read, write or deletion does that.
    log(QStringLiteral("旧存储迁移由 _loadCache 在首次加载时完成"));
    co_return;
}

QCoro::Task<std::optional<QString>> secureRead(QString key)
{
    // This and the two functions below work on the process-wide store, not on one built with its
    // own Options.
    co_return co_await SecureStorage::instance().read(std::move(key));
}

QCoro::Task<> secureWrite(QString key, QString value)
{
    co_await SecureStorage::instance().write(std::move(key), std::move(value));
}

QCoro::Task<> secureDelete(QString key)
{
    co_await SecureStorage::instance().deleteKey(std::move(key));
}

}  // namespace app
