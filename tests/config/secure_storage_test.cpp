/*
 * Exercises an encrypted key-value file, its move from an older platform store, and the list of
 * read notices kept in it. Tests write through one store object, create another on the same folder
 * to stand for the next process start, and compare what it reads with the bytes on disk. The
 * fixture supplies the folder and a fake old store that can be told to fail. A store loads its
 * file on first use, so damage has to be done before a new store reads.
 */
#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/aes_cipher.h"
#include "config/crypto_config.h"
#include "config/legacy_secure_store.h"
#include "config/notice_storage.h"
#include "config/secure_storage.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace app;
using app::test::awaitTask;
using app::test::LogCapture;

namespace {

// The old platform store, in memory, with switches for its failures.
class FakeLegacyStore final : public LegacySecureStore {
public:
    QMap<QString, QString> entries;
    bool failRead = false;
    bool failDelete = false;
    // Counted before the possible throw, so failed attempts are included.
    int reads = 0;

    QMap<QString, QString> readAll() override
    {
        ++reads;
        if (failRead)
            throw std::runtime_error("legacy store unavailable");
        return entries;
    }
    // Throws before clearing, so a failed delete leaves the entries as they were.
    void deleteAll() override
    {
        if (failDelete)
            throw std::runtime_error("legacy store locked");
        entries.clear();
    }
};

// A file that cannot be opened gives the same empty result as an empty file, so a missing file has
// to be checked for separately.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper: the test is marked as failed but its next lines still run.
// It also requires the helper to return void.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden is needed because the names begin with a dot, and Dirs because one damage case puts a
// folder in the place of the data file.
QStringList asideFiles(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + QStringLiteral(".bad-*")}, QDir::Files | QDir::Dirs | QDir::Hidden);
}

class SecureStorageTest : public test::AppTest {
public:
    // Shared by all stores of a test, so it keeps its state over a restart. The stores hold a
    // plain pointer to it and must not outlive the fixture.
    FakeLegacyStore legacy;

    // A new store on the same folder: what the next process start sees.
    std::unique_ptr<SecureStorage> restart(std::function<bool()> beforeReplace = {})
    {
        SecureStorage::Options options;
        options.folder = folders.applicationSupport();
        options.legacyStore = &legacy;
        // Runs after the temporary file is written and before it replaces the data file. Returning
        // false stops the write at that point, as a crash would.
        options.beforeReplace = std::move(beforeReplace);
        return std::make_unique<SecureStorage>(options);
    }

    QString dataFile() const { return folders.applicationSupport() + QStringLiteral("/.secure_storage.dat"); }
    QString keyFile() const { return folders.applicationSupport() + QStringLiteral("/.secure_storage.key"); }

    // The map a fresh process reads from the file.
    QMap<QString, QString> fileContent()
    {
        // This store serves only to decrypt with the installation's key. The bytes come straight
        // from disk, so nothing held in another store's memory can hide a missing write.
        auto store = restart();
        const QString plain = store->decryptContent(QString::fromLatin1(readBytes(dataFile())));
        QMap<QString, QString> map;
        // decryptContent answers a failure with an empty text, which the JSON parser would reject
        // with an exception.
        if (plain.isEmpty())
            return map;
        const auto json = nlohmann::json::parse(plain.toStdString());
        for (const auto& [name, value] : json.items())
            map.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
        return map;
    }
};

TEST_F(SecureStorageTest, ValuesSurviveARestartAndTheFileShowsNoPlaintext)
{
    const QString token = QStringLiteral("tok-Secret-9f8e7d6c5b4a");
    const QString password = QStringLiteral("我的密码-Pa55");
    {
        // The inner scope destroys the first store, so the values read below can only come from
        // the file.
        auto store = restart();
        awaitTask(store->write(QStringLiteral("secure_auth_data"), token));
        awaitTask(store->write(QStringLiteral("secure_saved_password"), password));
        awaitTask(store->write(QStringLiteral("proxy_port"), QStringLiteral("7890")));
    }
    auto store = restart();
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_auth_data"))), token);
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_saved_password"))), password);
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("proxy_port"))), QStringLiteral("7890"));
    // A key that was never written reads as no value, not as an empty text.
    EXPECT_FALSE(awaitTask(store->read(QStringLiteral("selected_node"))).has_value());

    // One Base64 text, no line break; neither it nor its decoded bytes hold the secrets.
    const QByteArray text = readBytes(dataFile());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains('\n'));
    // The strict decoder refuses stray characters, so success shows that the file is nothing but
    // Base64.
    const auto decoded = AesCipher::decodeBase64Strict(text);
    ASSERT_TRUE(decoded.has_value());
    // The entry name is searched for as well: names are encrypted together with their values.
    for (const QByteArray& secret : {token.toUtf8(), password.toUtf8(), QByteArray("secure_auth_data")}) {
        EXPECT_FALSE(text.contains(secret));
        EXPECT_FALSE(decoded->contains(secret));
    }
    // The key and the data are readable by the user only; the key is not built into the program.
    for (const QString& path : {dataFile(), keyFile()}) {
        const auto permissions = QFile(path).permissions();
        EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
            << path.toStdString();
    }
    const QByteArray key = readBytes(keyFile());
    // customKey is the fixed key of the earlier file format. The key file must hold something
    // else, or every installation would share one key.
    EXPECT_FALSE(key.contains(CryptoConfig::customKey().toUtf8()));

    // A key file that others may read is closed again on the next start.
    QFile(keyFile()).setPermissions(QFile(keyFile()).permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Permissions that are too wide do not count as damage: the key is still used and the token
    // still read.
    EXPECT_EQ(awaitTask(restart()->read(QStringLiteral("secure_auth_data"))), token);
    EXPECT_FALSE(QFile(keyFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(SecureStorageTest, EveryWriteUsesAFreshIvAndAChangedByteIsDetected)
{
    auto store = restart();
    awaitTask(store->write(QStringLiteral("theme_mode"), QStringLiteral("dark")));
    const QByteArray first = readBytes(dataFile());
    awaitTask(store->write(QStringLiteral("theme_mode"), QStringLiteral("dark")));
    const QByteArray second = readBytes(dataFile());
    EXPECT_NE(first, second);  // same map, new IV
    // The texts differ but decrypt to the same map, so the difference comes from the encryption
    // and not from the content.
    EXPECT_EQ(store->decryptContent(QString::fromLatin1(first)), store->decryptContent(QString::fromLatin1(second)));

    // Flip one bit inside the ciphertext: the integrity check refuses it.
    QByteArray raw = QByteArray::fromBase64(second);
    // Changing one bit keeps the length and leaves valid Base64 after encoding, so neither of
    // those can be the reason for the refusal.
    raw[raw.size() - 20] = static_cast<char>(raw[raw.size() - 20] ^ 0x01);
    LogCapture log;
    // The new store has the same key from the key file. The refusal is an empty text and a log
    // line, not an exception.
    EXPECT_EQ(restart()->decryptContent(QString::fromLatin1(raw.toBase64())), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] 解密失败: ")));
}

TEST_F(SecureStorageTest, DamagedFilesAreKeptAsideBeforeTheFirstWrite)
{
    // The damage function gets the fixture as a parameter because the lambdas capture nothing. The
    // logged prefix tells two stages apart: a failed decryption, or a failure to open the file or
    // to use its decrypted content.
    struct Case {
        const char* name;
        std::function<void(SecureStorageTest&)> damage;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"not base64", [](SecureStorageTest& t) { writeBytes(t.dataFile(), "%%% not base64 %%%"); },
         "[SecureStorage] 解密失败: "},
        {"truncated", [](SecureStorageTest& t) {
             // Five bytes are cut from the decoded data, which is then encoded again. The file
             // stays valid Base64, and the failure arises in the decryption.
             const QByteArray raw = QByteArray::fromBase64(readBytes(t.dataFile()));
             writeBytes(t.dataFile(), raw.left(raw.size() - 5).toBase64());
         }, "[SecureStorage] 解密失败: "},
        {"key file lost", [](SecureStorageTest& t) { QFile::remove(t.keyFile()); }, "[SecureStorage] 解密失败: "},
        {"key file damaged", [](SecureStorageTest& t) { writeBytes(t.keyFile(), "garbage"); }, "[SecureStorage] 解密失败: "},
        {"not an object", [](SecureStorageTest& t) {
             // Encrypted by a store of this installation, so the decryption succeeds and the fault
             // lies in the content: a list where an object is expected.
             writeBytes(t.dataFile(), t.restart()->encryptContent(QStringLiteral("[1,2]")).toLatin1());
         }, "[SecureStorage] ❌ 加载缓存失败: "},
        {"value not a text", [](SecureStorageTest& t) {
             // A single number among the values makes the whole file unusable. Values are not
             // converted to text.
             writeBytes(t.dataFile(), t.restart()->encryptContent(QStringLiteral("{\"proxy_port\":7890}")).toLatin1());
         }, "[SecureStorage] ❌ 加载缓存失败: "},
        {"not readable at all", [](SecureStorageTest& t) {
             QFile::remove(t.dataFile());
             QDir().mkpath(t.dataFile());  // a folder where the file should be: opening it fails
         }, "[SecureStorage] ❌ 加载缓存失败: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes the key file and anything kept aside, so each case starts from a new
        // installation and the count of one below holds.
        QDir(folders.applicationSupport()).removeRecursively();
        QDir().mkpath(folders.applicationSupport());
        // Creates both the key and the data file, which the damage functions then change.
        awaitTask(restart()->write(QStringLiteral("secure_auth_data"), QStringLiteral("old-token")));
        c.damage(*this);
        // QFileInfo remembers its first answer, so the isFile() test further down still speaks of
        // the damaged entry, although a new file has that path by then.
        const QFileInfo damagedInfo(dataFile());
        const QByteArray damaged = damagedInfo.isFile() ? readBytes(dataFile()) : QByteArray();

        LogCapture log;
        auto store = restart();
        EXPECT_FALSE(awaitTask(store->read(QStringLiteral("secure_auth_data"))).has_value());
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.joined().toStdString();
        // Reading alone changes nothing on disk.
        EXPECT_TRUE(asideFiles(folders.applicationSupport(), QStringLiteral(".secure_storage.dat")).isEmpty());

        // The store moves the unreadable file aside before it writes. Without that step the write
        // would destroy the only copy of the old data.
        awaitTask(store->write(QStringLiteral("proxy_port"), QStringLiteral("7891")));
        const QStringList aside = asideFiles(folders.applicationSupport(), QStringLiteral(".secure_storage.dat"));
        ASSERT_EQ(aside.size(), 1);
        // The folder case has no bytes to compare, so there only the existence of the entry kept
        // aside is checked.
        if (damagedInfo.isFile())
            EXPECT_EQ(readBytes(folders.applicationSupport() + QLatin1Char('/') + aside.first()), damaged);
        // The new file holds only what was written since.
        const QMap<QString, QString> expected{{QStringLiteral("proxy_port"), QStringLiteral("7891")}};
        EXPECT_EQ(fileContent(), expected);
    }
}

TEST_F(SecureStorageTest, ACrashBetweenWriteAndRenameLeavesTheLastFileIntact)
{
    awaitTask(restart()->write(QStringLiteral("secure_auth_data"), QStringLiteral("token-1")));
    {
        // The hook returns false, so token-2 gets as far as the temporary file and never replaces
        // the data file.
        auto crashing = restart([] { return false; });
        awaitTask(crashing->write(QStringLiteral("secure_auth_data"), QStringLiteral("token-2")));
    }
    EXPECT_TRUE(QFileInfo::exists(dataFile() + QStringLiteral(".tmp")));  // what the crash left behind

    LogCapture log;
    auto store = restart();
    // The leftover temporary file is ignored on loading, so the last completed write, token-1,
    // counts.
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_auth_data"))), QStringLiteral("token-1"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] 📋 文件存储加载成功，共 1 个 key")));
    awaitTask(store->write(QStringLiteral("secure_auth_data"), QStringLiteral("token-3")));
    // The next write reuses or removes the leftover, so temporary files do not pile up.
    EXPECT_FALSE(QFileInfo::exists(dataFile() + QStringLiteral(".tmp")));
    // An interrupted write is not damage: the data file was intact all along, and nothing is moved
    // aside.
    EXPECT_TRUE(asideFiles(folders.applicationSupport(), QStringLiteral(".secure_storage.dat")).isEmpty());
    EXPECT_EQ(fileContent().value(QStringLiteral("secure_auth_data")), QStringLiteral("token-3"));
}

TEST_F(SecureStorageTest, AFileOfTheEarlierFormatIsReadAndRewrittenUnderTheInstallationKey)
{
    // The earlier format is AES in CTR mode with PKCS7 padding under the fixed key and IV of
    // CryptoConfig, without a leading format byte.
    const QByteArray earlier = AesCipher::ctrPkcs7Encrypt(
        R"({"secure_auth_data":"legacy-token","selected_mode":"智能"})", CryptoConfig::customKey().toUtf8(),
        CryptoConfig::customIv().toUtf8());
    // No store has run in this folder yet, so there is no installation key. That is the condition
    // under which the earlier format is accepted.
    writeBytes(dataFile(), earlier.toBase64());

    auto store = restart();
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_auth_data"))), QStringLiteral("legacy-token"));
    EXPECT_EQ(awaitTask(store->read(QStringLiteral("selected_mode"))), QStringLiteral("智能"));
    // Nothing was written by the test in between: reading alone converts the file to the current
    // format.
    const QByteArray rewritten = QByteArray::fromBase64(readBytes(dataFile()));
    EXPECT_NE(rewritten, earlier);
    ASSERT_FALSE(rewritten.isEmpty());
    EXPECT_EQ(rewritten.at(0), 0x01);  // the current format
    EXPECT_EQ(fileContent().value(QStringLiteral("secure_auth_data")), QStringLiteral("legacy-token"));

    // Once the installation has its key, a file in the earlier format (whose key every copy of the
    // program holds) is not taken for this store's: it is unreadable and kept aside.
    const QByteArray planted = AesCipher::ctrPkcs7Encrypt(R"({"secure_auth_data":"planted-token"})",
                                                          CryptoConfig::customKey().toUtf8(),
                                                          CryptoConfig::customIv().toUtf8());
    // Built just like the file accepted above. The one difference is that the installation now has
    // a key.
    writeBytes(dataFile(), planted.toBase64());
    auto next = restart();
    EXPECT_FALSE(awaitTask(next->read(QStringLiteral("secure_auth_data"))).has_value());
    // The write triggers the move aside, and the new file starts without the planted entry.
    awaitTask(next->write(QStringLiteral("proxy_port"), QStringLiteral("7890")));
    EXPECT_EQ(asideFiles(folders.applicationSupport(), QStringLiteral(".secure_storage.dat")).size(), 1);
    EXPECT_FALSE(fileContent().contains(QStringLiteral("secure_auth_data")));
}

TEST_F(SecureStorageTest, OnlyTheThreeNewestFilesKeptAsideStay)
{
    awaitTask(restart()->write(QStringLiteral("proxy_port"), QStringLiteral("7890")));
    // Each round damages the file and writes through a new store, which moves the damaged file
    // aside first. Five rounds would leave five files, of which 3, 4 and 5 must remain.
    for (int i = 1; i <= 5; ++i) {
        writeBytes(dataFile(), "damaged-" + QByteArray::number(i));
        auto store = restart();
        // The port records the round as well: 7891 after the first and 7895 after the last, which
        // the final check expects.
        awaitTask(store->write(QStringLiteral("proxy_port"), QString::number(7890 + i)));
    }
    const QStringList aside = asideFiles(folders.applicationSupport(), QStringLiteral(".secure_storage.dat"));
    ASSERT_EQ(aside.size(), 3) << aside.join(' ').toStdString();
    QList<QByteArray> kept;
    for (const QString& name : aside)
        kept << readBytes(folders.applicationSupport() + QLatin1Char('/') + name);
    // Sorted by content, so the check does not depend on how the kept files are named or listed.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"damaged-3", "damaged-4", "damaged-5"}));
    EXPECT_EQ(fileContent().value(QStringLiteral("proxy_port")), QStringLiteral("7895"));
}

TEST_F(SecureStorageTest, WithoutFileAndOldEntriesNothingIsWrittenUntilTheFirstWrite)
{
    LogCapture log;
    auto store = restart();
    EXPECT_FALSE(awaitTask(store->read(QStringLiteral("secure_auth_data"))).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] Windows DPAPI 无旧数据")));
    // Loading found neither a file nor old entries, and a mere read must not create a file.
    EXPECT_FALSE(QFileInfo::exists(dataFile()));
    awaitTask(store->deleteKey(QStringLiteral("cached_user")));  // an absent key is no error
    // Deleting writes the file even though the key was absent, so an encrypted empty map is on
    // disk now.
    EXPECT_TRUE(QFileInfo::exists(dataFile()));
    EXPECT_TRUE(fileContent().isEmpty());
    // The first read loaded the store, and the delete worked on that result without asking the old
    // store again.
    EXPECT_EQ(legacy.reads, 1);
}

TEST_F(SecureStorageTest, OldPlatformEntriesMoveIntoTheFileAndLeaveTheOldStoreOnlyOnceWritten)
{
    const QMap<QString, QString> old{{QStringLiteral("secure_auth_data"), QStringLiteral("t")},
                                     {QStringLiteral("secure_saved_email"), QStringLiteral("a@b.c")},
                                     {QStringLiteral("proxy_port"), QStringLiteral("6789")}};
    legacy.entries = old;
    {
        LogCapture log;
        auto store = restart();
        // The first read triggers the move. There is no separate call for it.
        EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_saved_email"))), QStringLiteral("a@b.c"));
        EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] 🔄 Windows DPAPI → 文件存储: 发现 3 项，开始迁移...")));
        EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] ✅ Windows DPAPI → 文件存储迁移完成")));
    }
    EXPECT_TRUE(legacy.entries.isEmpty());
    EXPECT_EQ(fileContent(), old);
    EXPECT_EQ(legacy.reads, 1);  // the file exists now: the old store is not asked again

    // The file cannot be written: the old entries stay.
    QDir(folders.applicationSupport()).removeRecursively();
    // A plain file at the folder's path makes every attempt to create the key or data file fail.
    writeBytes(folders.applicationSupport(), "a file where the folder should be");
    legacy.entries = old;
    {
        LogCapture log;
        auto store = restart();
        // The value is still served, from the entries just read, although nothing could be saved.
        EXPECT_EQ(awaitTask(store->read(QStringLiteral("proxy_port"))), QStringLiteral("6789"));
        EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] 保存缓存失败: ")));
        // The completion line must not appear without a written file, since the old entries are
        // cleared only after a successful write.
        EXPECT_FALSE(log.contains(QStringLiteral("迁移完成")));
    }
    EXPECT_EQ(legacy.entries, old);
}

TEST_F(SecureStorageTest, OldStoreFailuresAreLoggedAndLoseNothing)
{
    legacy.entries = {{QStringLiteral("secure_auth_data"), QStringLiteral("t")}};
    // The file is written before the old store is cleared, so a failing delete leaves the entries
    // in both places and loses none.
    legacy.failDelete = true;
    {
        LogCapture log;
        auto store = restart();
        EXPECT_EQ(awaitTask(store->read(QStringLiteral("secure_auth_data"))), QStringLiteral("t"));
        EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] ⚠️ Windows DPAPI 迁移失败: legacy store locked")));
    }
    EXPECT_EQ(fileContent().value(QStringLiteral("secure_auth_data")), QStringLiteral("t"));

    // With the data file gone the store turns to the old one again, which now fails on reading.
    QFile::remove(dataFile());
    legacy.failRead = true;
    LogCapture log;
    auto store = restart();
    // The exception from the old store is caught and logged, and the caller just gets no value.
    EXPECT_FALSE(awaitTask(store->read(QStringLiteral("secure_auth_data"))).has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("[SecureStorage] ⚠️ Windows DPAPI 迁移失败: legacy store unavailable")));
}

TEST_F(SecureStorageTest, ProcessWideHelpersUseTheApplicationSupportFolder)
{
    awaitTask(secureWrite(QStringLiteral("middleware_iv"), QStringLiteral("0123456789abcdef")));
    // The shared instance must use the same folder as the fixture, or fileContent below would look
    // at a different file.
    EXPECT_EQ(SecureStorage::instance().storageFile(), dataFile());
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("middleware_iv"))), QStringLiteral("0123456789abcdef"));
    awaitTask(secureDelete(QStringLiteral("middleware_iv")));
    EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("middleware_iv"))).has_value());
    // Deleting the last entry leaves a file with an empty map.
    EXPECT_TRUE(fileContent().isEmpty());
}

class NoticeStorageTest : public SecureStorageTest {};

TEST_F(NoticeStorageTest, ReadSetKeepsStoredOrderAndGrowsByMarks)
{
    awaitTask(restart()->write(QStringLiteral("read_notice_ids"), QStringLiteral("[3,1,2]")));
    auto store = restart();
    // Takes a plain pointer to the store, which is declared first and therefore destroyed after
    // it.
    NoticeStorage notices(store.get());
    LogCapture log;
    EXPECT_EQ(awaitTask(notices.readIds()), (QList<qint64>{3, 1, 2}));
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeStorage] 已读公告: {3, 1, 2}")));

    const QByteArray before = readBytes(dataFile());
    awaitTask(notices.markRead(2));
    // Every write uses a new IV and would change the bytes even for the same content, so equal
    // bytes prove that no write took place.
    EXPECT_EQ(readBytes(dataFile()), before);  // already read: nothing written
    EXPECT_FALSE(log.contains(QStringLiteral("标记公告 2")));

    awaitTask(notices.markRead(5));
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeStorage] 标记公告 5 为已读")));
    // The new id is added at the end and the stored order 3, 1, 2 is kept, neither sorted nor
    // rebuilt.
    EXPECT_EQ(fileContent().value(QStringLiteral("read_notice_ids")), QStringLiteral("[3,1,2,5]"));
    EXPECT_TRUE(awaitTask(notices.isRead(5)));
    EXPECT_FALSE(awaitTask(notices.isRead(4)));
}

TEST_F(NoticeStorageTest, MalformedListReadsAsEmptyAndIsReplacedByTheNextMark)
{
    struct Case { const char* stored; };
    // One wrong element spoils the whole list: from [1,"2"] not even the 1 is kept. A fraction, an
    // object and a text that is no JSON are treated alike.
    for (const Case& c : {Case{R"([1,"2"])"}, Case{"{\"a\":1}"}, Case{"not json"}, Case{"[1.5]"}}) {
        SCOPED_TRACE(c.stored);
        awaitTask(restart()->write(QStringLiteral("read_notice_ids"), QString::fromUtf8(c.stored)));
        auto store = restart();
        NoticeStorage notices(store.get());
        LogCapture log;
        EXPECT_TRUE(awaitTask(notices.readIds()).isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("[NoticeStorage] 读取已读状态失败: ")));
        awaitTask(notices.markRead(7));
        // The mark starts from the empty list and overwrites the malformed text, so only 7 is
        // stored.
        EXPECT_EQ(fileContent().value(QStringLiteral("read_notice_ids")), QStringLiteral("[7]"));
    }
}

TEST_F(NoticeStorageTest, UnreadTest)
{
    auto store = restart();
    NoticeStorage notices(store.get());
    EXPECT_FALSE(awaitTask(notices.hasUnread({})));  // nothing read, nothing to show
    awaitTask(notices.markRead(100003));
    EXPECT_FALSE(awaitTask(notices.hasUnread({100003})));
    // One id outside the read set is enough: 100003 was marked above, 4 was not.
    EXPECT_TRUE(awaitTask(notices.hasUnread({100003, 4})));
}

}  // namespace
