/*
 * Checks how the application configuration is found, opened and parsed, from the ciphers up to the
 * complete load. A load goes through the configured sources in order, then the bundled asset, then
 * the built-in default, and reports what it parsed and where it came from through a recorder that
 * the fixture keeps for inspection. The plain tests call the cipher and key functions directly,
 * while the fixture tests run against loopback fakes with settings rebuilt for each test. A failed
 * source raises no error for the caller, so many checks read log text, and a LogCapture has to
 * exist before the call it observes.
 */
#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/aes_cipher.h"
#include "config/asset_bundle.h"
#include "config/asset_decoder.h"
#include "config/config.h"
#include "config/crypto_config.h"
#include "fakes/fake_doh_resolver.h"
#include "fakes/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;
using app::test::awaitTask;
using app::test::FakeDohResolver;
using app::test::FakeHttpServer;
using app::test::FakeResponse;
using app::test::LogCapture;

namespace {

// A third pair, different from both pairs of the build, so text protected with it stands for
// content that the application cannot open. The lengths are those AES-256 in CBC mode needs: 32
// bytes of key and 16 of IV.
const QString kSampleKey = QStringLiteral("sample-key-0123456789abcdefghijk");
const QString kSampleIv = QStringLiteral("sample-iv-012345");

// Text, key and IV all pass through UTF-8, so Chinese text survives and an ASCII key keeps one
// byte per character.
QString protect(const QString& plain, const QString& key, const QString& iv)
{
    return QString::fromLatin1(AesCipher::cbcEncrypt(plain.toUtf8(), key.toUtf8(), iv.toUtf8()).toBase64());
}

// The loader tries the custom pair first and the default pair second. Text from this helper opens
// at the first attempt, text from the next one only after the fallback.
QString protectCustom(const QString& plain) { return protect(plain, CryptoConfig::customKey(), CryptoConfig::customIv()); }
QString protectDefault(const QString& plain) { return protect(plain, CryptoConfig::defaultKey(), CryptoConfig::defaultIv()); }

// A loopback address on which nothing listens.
QString refusingUrl()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Once the probe is closed, a connection is refused
    // at once, which is a different failure from a server that stays silent.
    probe.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), since a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/app/c.dat").arg(port);
}

// What the loader leaves for the configuration service.
struct Recorded {
    // Stays empty until an object has been parsed, which tells "nothing parsed" from "parsed an
    // empty object".
    std::optional<Json> raw;
    QStringList failedNames;
    // -1 means that no reading has finished. A reading without any failed field would report 0.
    int failedCount = -1;
    std::optional<ConfigLoadOrigin> origin;

    // The callbacks hold this object's address, so it must stay in place and outlive the load.
    // Nothing is reset between loads: a value from an earlier load remains if the later one does
    // not report it.
    ConfigLoadRecorder recorder()
    {
        return {[this](const Json& value) { raw = value; },
                [this](const QStringList& names, int count) { failedNames = names; failedCount = count; },
                [this](ConfigLoadOrigin value) { origin = value; }};
    }
};

// Provides an object storage server and two resolvers whose order in the settings is the order in
// which they are asked.
class ConfigLoaderTest : public test::AppTest {
protected:
    FakeHttpServer storage;
    FakeDohResolver firstResolver;
    FakeDohResolver secondResolver;
    Recorded recorded;

    void SetUp() override
    {
        storage.start();
        // The bundle root points into the test's own folder, where no asset exists until
        // writeAsset makes one. A load without sources thus ends at the built-in default.
        AssetBundle::setRoot(folders.root() + QStringLiteral("/bundle"));
        useSources({});
    }
    // Settings and bundle root belong to the whole process, so they would leak into later tests if
    // they were not put back.
    void TearDown() override
    {
        Config::resetSettings();
        AssetBundle::setRoot(QString());
    }

    // Starts from the defaults each time and replaces all settings, so a second call in one test
    // keeps nothing of the first. The sources go in as one comma-separated text, as the setting
    // expects.
    void useSources(const QStringList& items)
    {
        Config::Settings settings = Config::defaultSettings();
        settings.sourceUrls = items.join(QStringLiteral(", "));
        settings.dohResolvers = {firstResolver.url(), secondResolver.url()};
        // Short limits keep the silent-server tests quick. The fallback test expects this value in
        // a log line, so both have to change together.
        settings.fetchTimeout = 600ms;
        settings.dohTimeout = 400ms;
        Config::setSettings(settings);
    }

    void writeAsset(const QString& path, const QByteArray& content)
    {
        const QString file = AssetBundle::root() + QLatin1Char('/') + path;
        // Opening a QFile for writing does not create missing folders, so they are made first. The
        // file is closed, and thereby flushed, when the function returns.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

    QString objectUrl(const QString& path) const { return storage.baseUrl() + path; }
};

TEST(ProtectedFormats, KnownAnswerVectors)
{
    // NIST SP 800-38A, first blocks of CBC-AES256 and CTR-AES256.
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray block = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a");
    // The cipher adds a full block of padding to a 16-byte text. Only the first 16 bytes are
    // compared, because the published vector has no padding and that first block does not depend
    // on what follows.
    EXPECT_EQ(AesCipher::cbcEncrypt(block, key, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")).left(16).toHex(),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    const QByteArray counter = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const QByteArray ctr = AesCipher::ctrPkcs7Encrypt(block, key, counter);
    EXPECT_EQ(ctr.size(), 32);  // one block of text and one of padding
    EXPECT_EQ(ctr.left(16).toHex(), "601ec313775789a5b7a7f504bbf3d228");
    EXPECT_EQ(AesCipher::ctrPkcs7Decrypt(ctr, key, counter), block);
    // GCM test cases 13 and 14 (zero key and nonce).
    const QByteArray zeroKey(32, '\0');
    const QByteArray zeroNonce(12, '\0');
    // An empty text yields 16 bytes, which are the tag alone. The 16-byte text below yields 32:
    // the ciphertext followed by its tag.
    EXPECT_EQ(AesCipher::gcmEncrypt({}, zeroKey, zeroNonce, {}).toHex(), "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_EQ(AesCipher::gcmEncrypt(QByteArray(16, '\0'), zeroKey, zeroNonce, {}).toHex(),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

    // Protected text with text keys, as made by `openssl enc -aes-256-cbc -base64`.
    struct Case { const char* cipher; const char* plain; };
    // The second text has blanks in front and a line break behind, which must not disturb the
    // decoding.
    for (const Case& c : {Case{"KmqQeaWPp3P/ID6sZaM5js6nr7Xjobit9GwQqLc9F+M=", R"({"panelType":"xboard"})"},
                          Case{"  ztpSVAVQczknS1JpQEY+mw==\n", R"({"a":"b"})"},
                          Case{"DEzeDZrzhv5+2GKpYEzYlA==", "proxies: []\n"}}) {
        // Both functions must give the same result. They differ on failure, where this one writes
        // a log line and the other stays silent.
        EXPECT_EQ(Config::decryptCbc(QString::fromLatin1(c.cipher), kSampleKey, kSampleIv), QString::fromUtf8(c.plain));
        EXPECT_EQ(aesCbcDecryptBase64(QString::fromLatin1(c.cipher), kSampleKey, kSampleIv), QString::fromUtf8(c.plain));
    }
}

TEST(ProtectedFormats, FailedDecryptionIsLoggedCutTo50Characters)
{
    LogCapture log;
    // 17 bytes: not a whole number of blocks; its error text is longer than 50 characters.
    EXPECT_FALSE(Config::decryptCbc(QString::fromLatin1(QByteArray(17, 'x').toBase64()), kSampleKey, kSampleIv));
    const QString full = QStringLiteral("Invalid data length: 17 bytes is not a whole number of 16-byte blocks");
    // The search in lines() compares whole lines, so this also proves that nothing follows the cut
    // at 50 characters and the three dots.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[Config] ⚠️ 解密尝试失败: ") + full.left(50) + QStringLiteral("...")))
        << log.joined().toStdString();
    // In the last text the first two Base64 characters are replaced, which alters the first 12
    // bits. "{}" with its padding fills a single block, so the whole block decrypts to something
    // else and its padding no longer fits.
    for (const QString& bad : {QStringLiteral("not base64 at all!"), QStringLiteral(""),
                               protect(QStringLiteral("{}"), kSampleKey, kSampleIv).replace(0, 2, QStringLiteral("AA"))}) {
        // Each input has to produce a failure line of its own.
        log.clear();
        EXPECT_FALSE(Config::decryptCbc(bad, kSampleKey, kSampleIv)) << bad.toStdString();
        EXPECT_FALSE(aesCbcDecryptBase64(bad, kSampleKey, kSampleIv));
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ⚠️ 解密尝试失败: ")));
    }
    // The silent variant writes nothing.
    log.clear();
    EXPECT_FALSE(aesCbcDecryptBase64(QStringLiteral("%%"), kSampleKey, kSampleIv));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(ProtectedFormats, KeyPairsComeFromTheBuildAndAreNeverLogged)
{
    const QStringList texts = {CryptoConfig::customKey(), CryptoConfig::customIv(), CryptoConfig::defaultKey(),
                               CryptoConfig::defaultIv()};
    // The expected values are macros set by the build, compared in the order custom key, custom
    // IV, default key, default IV.
    EXPECT_EQ(texts, (QStringList{QStringLiteral(PENDRIX_TEST_CUSTOM_KEY), QStringLiteral(PENDRIX_TEST_CUSTOM_IV),
                                  QStringLiteral(PENDRIX_TEST_DEFAULT_KEY), QStringLiteral(PENDRIX_TEST_DEFAULT_IV)}));
    const QList<int> lengths = {32, 16, 32, 16};
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].size(), lengths[i]);
        // Equal character and byte counts rule out characters that UTF-8 would widen, which would
        // make the key too long for AES-256.
        EXPECT_EQ(texts[i].toUtf8().size(), lengths[i]);  // ASCII: the key is 256 bits
    }
    // With equal keys the fallback tests would prove little, since the second attempt would repeat
    // the key of the first.
    EXPECT_NE(CryptoConfig::customKey(), CryptoConfig::defaultKey());

    LogCapture log;
    CryptoConfig::logStatus();
    // "AAAA" decodes to 3 bytes, less than one block, so every pair fails. This drives both
    // decoders through their failure paths, where a careless message could reveal a key.
    Config::restoreProtectedContent(QStringLiteral("AAAA"));
    AssetDecoder::decode(QStringLiteral("AAAA"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[CryptoConfig] 🔐 AES 配置状态:")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[CryptoConfig]   Key: 自定义(分片) (32位)")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[CryptoConfig]   IV:  自定义(分片) (16位)")));
    for (const QString& text : texts) {
        // Pieces of 4 characters without overlap: a key of 32 gives 8 pieces, an IV of 16 gives 4.
        // A leaked run of 7 or more characters always holds one whole piece and is caught.
        for (int at = 0; at + 4 <= text.size(); at += 4)
            EXPECT_FALSE(log.joined().contains(text.mid(at, 4))) << "a piece of a key or IV was logged";
    }
}

// The same document, plain or protected by either pair, must give the same configuration and the
// same reports.
TEST_F(ConfigLoaderTest, ParseContentTakesPlainOrProtectedRoads)
{
    // apiSettings is a text where an object belongs. That field alone is given up and listed as
    // failed, while the panel type is still read.
    const QString document = QStringLiteral(R"({"panelType":"xboard","apiSettings":"text","campusNetwork":[]})");
    struct Case {
        const char* name;
        QString text;
        std::vector<const char*> logged;
    };
    // The blanks in front are part of the test: both the plain and the protected road must skip
    // them. The default case expects two lines, since the custom pair has to fail before the
    // default one is tried.
    const std::vector<Case> cases = {
        {"plain with leading blanks", QStringLiteral("\n   ") + document + QStringLiteral("\n"),
         {"[Config] ✓ 解析为明文 JSON 成功"}},
        {"custom pair", QStringLiteral("  ") + protectCustom(document), {"[Config] ✅ 解密成功！原始: "}},
        {"default pair", protectDefault(document),
         {"[Config] 🔄 自定义 key 解密失败，回退尝试默认 key...", "[Config] ✅ 使用默认 key/iv 解密成功！原始: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Recorded seen;
        const AppConfig config = Config::parseContent(c.text, seen.recorder());
        EXPECT_EQ(config.panelType, PanelType::xboard);
        for (const char* line : c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
        // The keys appear in document order and not sorted, so the check depends on Json keeping
        // the order of insertion.
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] JSON keys: (panelType, apiSettings, campusNetwork)")));
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] campusNetwork 存在: true")));
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] campusNetwork 值: []")));
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ⚠️ 失败字段: [apiSettings]")));
        ASSERT_TRUE(seen.raw.has_value());
        EXPECT_EQ(seen.raw->value("panelType", ""), "xboard");
        EXPECT_EQ(seen.failedNames, QStringList{QStringLiteral("apiSettings")});
        EXPECT_EQ(seen.failedCount, 1);
    }
}

// Each text must raise an error. The cases also show how far the reading got, by whether the raw
// object had been recorded.
TEST_F(ConfigLoaderTest, UnreadableTextsFailWithTheirOwnErrors)
{
    struct Case {
        const char* name;
        QString text;
        const char* error;
        bool rawRecorded;  // the object was recorded before its reading failed
    };
    // enableCoupon with a number ends the whole reading, unlike the bad apiSettings above, which
    // is only listed. In the last two cases the pair fits but the content does not, so the error
    // names that cause instead of the general one.
    const std::vector<Case> cases = {
        {"brace but not JSON", QStringLiteral("{not json"), "Failed to parse config content", false},
        {"wrong type of an unguarded key", QStringLiteral(R"({"enableCoupon": 1})"), "Failed to parse config content", true},
        {"no pair opens it", protect(QStringLiteral("{}"), kSampleKey, kSampleIv), "Failed to parse config content", false},
        {"decrypted text is no JSON", protectCustom(QStringLiteral("[1, 2")), "invalid JSON", false},
        {"decrypted JSON is a list", protectCustom(QStringLiteral("[1, 2]")), "不是 JSON 对象", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded seen;
        try {
            Config::parseContent(c.text, seen.recorder());
            // Reached only if parseContent returns. Without it, a case that raised no error would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.error))) << e.what();
        }
        EXPECT_EQ(seen.raw.has_value(), c.rawRecorded);
        EXPECT_EQ(seen.failedCount, -1);  // no reading finished
    }
}

// Valid padding alone does not prove that a pair is right, so a decryption that succeeds with
// garbage must still lead on to the default pair.
TEST_F(ConfigLoaderTest, AWrongPairWithValidPaddingDoesNotWin)
{
    // Find a document that the default pair protects and whose decryption under the custom pair
    // happens to end in valid padding: the custom pair then yields garbage that must not count.
    QString cipher;
    // Random data ends in valid padding about once in 256 times, so a match usually turns up after
    // a few hundred numbers. The limit only keeps the loop finite.
    for (int n = 0; n < 200000 && cipher.isEmpty(); ++n) {
        const QString candidate = protectDefault(QStringLiteral(R"({"panelType":"quorrel","n":%1})").arg(n));
        try {
            // A return without an exception is the hit: the wrong pair was accepted. CipherError
            // is the usual outcome and moves on to the next number.
            AesCipher::cbcDecrypt(QByteArray::fromBase64(candidate.toLatin1()), CryptoConfig::customKey().toUtf8(),
                                  CryptoConfig::customIv().toUtf8());
            cipher = candidate;
        } catch (const CipherError&) {
        }
    }
    // Without a match the rest would run on an empty text and prove nothing.
    ASSERT_FALSE(cipher.isEmpty());
    LogCapture log;
    EXPECT_EQ(Config::parseContent(cipher).panelType, PanelType::quorrel);
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] ✅ 使用默认 key/iv 解密成功！")));
}

// An error status on one source moves the load on to the next in the list, and the origin is still
// remote.
TEST_F(ConfigLoaderTest, FirstObjectStorageAnswers404AndTheSecondServesTheDocument)
{
    storage.route(QStringLiteral("GET"), QStringLiteral("/a/c.dat"), FakeResponse::withStatus(404));
    storage.route(QStringLiteral("GET"), QStringLiteral("/b/c.dat"),
                  FakeResponse::text(protectCustom(QStringLiteral(R"({"panelType":"sspanel"})")).toLatin1()));
    useSources({objectUrl(QStringLiteral("/a/c.dat")), objectUrl(QStringLiteral("/b/c.dat"))});
    LogCapture log;
    const AppConfig config = awaitTask(Config::loadConfig(recorded.recorder()));
    // The document says "sspanel", which maps to the enumerator sspanelMetron.
    EXPECT_EQ(config.panelType, PanelType::sspanelMetron);
    // The failure line names the source and the reason, so it is clear which of several addresses
    // failed.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[Config] ❌ OSS 加载失败 (%1): HTTP 404").arg(objectUrl(QStringLiteral("/a/c.dat")))));
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] ✅ OSS 加载成功: ") + objectUrl(QStringLiteral("/b/c.dat"))));
    EXPECT_EQ(recorded.origin, ConfigLoadOrigin::remote);
    // A plain GET: no extra headers of the panel transport.
    ASSERT_EQ(storage.countTo(QStringLiteral("/b/c.dat")), 1);
    EXPECT_TRUE(storage.requestsTo(QStringLiteral("/b/c.dat")).first().header(QStringLiteral("authorization")).isEmpty());
}

TEST_F(ConfigLoaderTest, ChineseTextWithoutCharsetIsReadAsUtf8)
{
    // The document starts with a UTF-8 byte order mark, which has to go before parsing, as JSON
    // must begin with its first token.
    const QByteArray document = "\xEF\xBB\xBF" + QStringLiteral(R"({"faka":{"title":"卡密商城·测试"}})").toUtf8();
    // The three routes send no charset: one with an empty content type, one as JSON, one as plain
    // text. A fallback to Latin-1 for text types would garble the title.
    storage.route(QStringLiteral("GET"), QStringLiteral("/plain"), FakeResponse::text(document, QByteArray()));
    storage.route(QStringLiteral("GET"), QStringLiteral("/json"), FakeResponse::text(document, "application/json"));
    storage.route(QStringLiteral("GET"), QStringLiteral("/text"), FakeResponse::text(document, "text/plain"));
    for (const QString& path : {QStringLiteral("/plain"), QStringLiteral("/json"), QStringLiteral("/text")}) {
        SCOPED_TRACE(path.toStdString());
        useSources({objectUrl(path)});
        const AppConfig config = awaitTask(Config::loadConfig());
        EXPECT_EQ(config.faka.title, QStringLiteral("卡密商城·测试"));
    }

    struct Case { QByteArray body; const char* contentType; QString text; };
    // The mark and "abc" are separate literals because a, b and c are hex digits and would extend
    // the escape before them. The UTF-16 case gives its length of 4 since the text holds a zero
    // byte, at which a plain C string would end. The charset is found in upper or lower case, in
    // quotes and under its alias latin1.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF" "abc", "", QStringLiteral("abc")},
        {"\xE4\xB8\xAD", "text/plain", QStringLiteral("中")},
        {"\xE4\xB8\xAD", "application/json; charset=UTF-8", QStringLiteral("中")},
        {"caf\xE9", "text/plain; charset=ISO-8859-1", QStringLiteral("café")},
        {"caf\xE9", "text/plain; charset=\"latin1\"", QStringLiteral("café")},
        {QByteArray("\xFF\xFE" "a\0", 4), "text/plain; charset=utf-16le", QStringLiteral("a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Config::decodeBody(c.body, QString::fromLatin1(c.contentType)), c.text) << c.contentType;
}

// Covers the whole chain with two sources that fail in different ways: one refuses the connection,
// the other accepts it and never answers.
TEST_F(ConfigLoaderTest, RefusedAndSilentSourcesFallBackToTheAssetThenTheDefault)
{
    storage.route(QStringLiteral("GET"), QStringLiteral("/slow"), [](const test::RecordedRequest&) {
        FakeResponse response;
        response.hang = true;
        return response;
    });
    const QString refusing = refusingUrl();
    useSources({refusing, objectUrl(QStringLiteral("/slow"))});

    // No asset: the built-in default.
    {
        LogCapture log;
        const AppConfig config = awaitTask(Config::loadConfig(recorded.recorder()));
        EXPECT_EQ(config.apiSettings.urls, AppConfig::builtinDefault().apiSettings.urls);
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ❌ OSS 加载失败 (%1): ").arg(refusing)));
        // The reason is exact here because the loader words it itself from the 600 ms set in
        // useSources. For the refused connection only the start of the line is checked.
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] ❌ OSS 加载失败 (%1): 请求超时 (600 ms)").arg(objectUrl(QStringLiteral("/slow")))));
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] 所有 OSS 都失败，降级到本地配置")));
        EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Local config also failed: ")));
        EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Using default config as final fallback")));
        // The origin tells a default taken as the last resort from a configuration that was really
        // loaded.
        EXPECT_EQ(recorded.origin, ConfigLoadOrigin::builtinDefault);
        EXPECT_FALSE(recorded.raw.has_value());  // nothing was parsed
    }

    // A protected asset.
    writeAsset(QStringLiteral("assets/data/c.dat"), protectDefault(QStringLiteral(R"({"panelType":"v2boardRuel"})")).toLatin1());
    LogCapture log;
    const AppConfig config = awaitTask(Config::loadConfig(recorded.recorder()));
    EXPECT_EQ(config.panelType, PanelType::v2boardRuel);
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] 从本地文件加载: assets/data/c.dat")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] 本地文件读取成功，长度: ")));
    // Replaces the origin left by the first load, since the same recorder object is used for both.
    EXPECT_EQ(recorded.origin, ConfigLoadOrigin::asset);
}

// Shows that a failing parse neither overwrites nor clears what an earlier parse recorded.
TEST_F(ConfigLoaderTest, AnUnreadableAssetKeepsTheLastParseRecorded)
{
    writeAsset(QStringLiteral("assets/data/c.dat"), "neither JSON nor protected");
    useSources({});
    // Stands in for an earlier successful load. The value is compared unchanged at the end.
    recorded.raw = Json{{"earlier", true}};
    LogCapture log;
    awaitTask(Config::loadConfig(recorded.recorder()));
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] 未配置 OSS URL，使用本地配置")));
    EXPECT_TRUE(log.contains(QStringLiteral("[AppConfigService] Local config also failed: Failed to parse config content")));
    EXPECT_EQ(recorded.raw, (Json{{"earlier", true}}));
    EXPECT_EQ(recorded.origin, ConfigLoadOrigin::builtinDefault);
}

TEST_F(ConfigLoaderTest, DnsSourceCarriesProtectedTextInTxtChunks)
{
    // The document is 38 bytes long, as each Chinese character takes 3. Padding brings it to 48
    // bytes and Base64 to 64 characters, so the three pieces below have 20, 20 and 24. They must
    // be joined without the quotes and blanks between them, or the decoding would fail.
    const QString cipher = protectCustom(QStringLiteral(R"({"panelType":"xboard","note":"中文"})"));
    // One record of several character-strings, as resolvers show it.
    const QString data = QLatin1Char('"') + cipher.left(20) + QStringLiteral("\" \"") + cipher.mid(20, 20)
        + QStringLiteral("\" \"") + cipher.mid(40) + QLatin1Char('"');
    firstResolver.setTxt(QStringLiteral("cfg.example.test"), {data});
    // A source without a scheme is taken as a DNS name.
    useSources({QStringLiteral("cfg.example.test")});
    LogCapture log;
    const AppConfig config = awaitTask(Config::loadConfig(recorded.recorder()));
    EXPECT_EQ(config.panelType, PanelType::xboard);
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] 🔍 检测到 DNS TXT 记录格式: cfg.example.test")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Config] ✅ DNS TXT 记录获取成功，长度: %1").arg(cipher.size())));
    ASSERT_EQ(firstResolver.requests().size(), 1);
    const test::RecordedRequest& request = firstResolver.requests().first();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("name")), QStringLiteral("cfg.example.test"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("type")), QStringLiteral("TXT"));
    EXPECT_EQ(request.header(QStringLiteral("accept")), QStringLiteral("application/dns-json"));
    // The first resolver gave a usable answer, so the second must not be asked.
    EXPECT_TRUE(secondResolver.requests().isEmpty());
}

// Runs the lookup alone against pairs of resolver behaviours. A resolver that gives no usable text
// passes the question on, and only when both fail does the lookup raise an error.
TEST_F(ConfigLoaderTest, DnsTxtAnswersAndResolverFailures)
{
    const QString name = QStringLiteral("txt.example.test");
    using Setup = std::function<void(FakeDohResolver&, FakeDohResolver&)>;
    FakeResponse hanging;
    hanging.hang = true;
    struct Case {
        const char* name;
        Setup setup;
        std::optional<QString> result;  // absent: both resolvers fail
        std::vector<const char*> logged;
        std::vector<const char*> notLogged;
    };
    // Type 5 is CNAME. Such an answer is not empty but holds no TXT record, so it has its own log
    // line.
    const Json cname = Json::array({{{"name", "txt.example.test."}, {"type", 5}, {"data", "other.example.test."}}});
    // Four records give one text: the CNAME and the null data are skipped, then "abc" and "def" of
    // one record and the unquoted "ghi" of the next join to abcdefghi.
    const Json mixed = Json::array({{{"type", 5}, {"data", "x."}},
                                    {{"type", 16}, {"data", nullptr}},
                                    {{"type", 16}, {"data", "\"abc\" \"def\""}},
                                    {{"type", 16}, {"data", "ghi"}}});
    // Note the difference between null and the number 5 as TXT data: null is skipped within the
    // answer, while a number makes the whole resolver count as failed. Status 500 also moves on,
    // but without a line, hence its list of texts that must be absent.
    const std::vector<Case> cases = {
        {"two character-strings in one record", [&](FakeDohResolver& a, FakeDohResolver&) { a.setTxt(name, {"\"abc\" \"def\""}); },
         QStringLiteral("abcdef"), {}, {}},
        {"two records join in answer order", [&](FakeDohResolver& a, FakeDohResolver&) { a.setTxt(name, {"\"part1-\"", "\"part2\""}); },
         QStringLiteral("part1-part2"), {}, {}},
        {"other types and null data are skipped", [&](FakeDohResolver& a, FakeDohResolver&) { a.setAnswer(name, mixed); },
         QStringLiteral("abcdefghi"), {}, {}},
        {"only a CNAME: the second resolver", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setAnswer(name, cname); b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {"[Config] ⚠️ 未找到 TXT 类型记录"}, {}},
        {"no answer: the second resolver", [&](FakeDohResolver&, FakeDohResolver& b) { b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {"[Config] ⚠️ DNS TXT 记录为空"}, {}},
        {"status 500 moves on without a log line", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setReply(FakeResponse::withStatus(500)); b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {}, {"DoH 查询失败", "DNS TXT 记录为空"}},
        {"a silent resolver times out", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setReply(hanging); b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {"[Config] ❌ DoH 查询失败 ("}, {}},
        {"a body that is no JSON object", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setReply(FakeResponse::text("[1]")); b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {"[Config] ❌ DoH 查询失败 ("}, {}},
        {"data that is not a text", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setAnswer(name, Json::array({{{"type", 16}, {"data", 5}}})); b.setTxt(name, {"\"ok\""}); },
         QStringLiteral("ok"), {"[Config] ❌ DoH 查询失败 ("}, {}},
        {"both fail", [&](FakeDohResolver& a, FakeDohResolver& b) { a.setReply(FakeResponse::withStatus(503)); b.setAnswer(name, cname); },
         std::nullopt, {"[Config] ⚠️ 未找到 TXT 类型记录"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New resolvers for each case keep the answers of one from reaching the next.
        FakeDohResolver first;
        FakeDohResolver second;
        c.setup(first, second);
        // The current settings are kept apart from the resolver list, so the 400 ms limit from
        // useSources still applies to the silent resolver.
        Config::Settings settings = Config::settings();
        settings.dohResolvers = {first.url(), second.server().baseUrl() + QStringLiteral("/resolve")};
        Config::setSettings(settings);
        LogCapture log;
        if (c.result) {
            EXPECT_EQ(awaitTask(Config::fetchDnsTxt(name)), *c.result);
        } else {
            try {
                awaitTask(Config::fetchDnsTxt(name));
                ADD_FAILURE() << "no error";
            } catch (const ConfigLoadError& e) {
                // The error carries the name that was looked up, so a failed source can be
                // recognised from the message.
                EXPECT_EQ(e.text(), QStringLiteral("所有 DoH 服务均失败，无法获取 DNS TXT 记录: ") + name);
            }
        }
        // The first resolver is tried in every case, even where only the second has an answer.
        EXPECT_TRUE(log.contains(QStringLiteral("[Config] 🌐 尝试 DoH 服务: ") + first.url()));
        for (const char* line : c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
        for (const char* line : c.notLogged)
            EXPECT_FALSE(log.contains(QString::fromUtf8(line))) << line;
    }
}

// The decoder never fails on content: what it cannot open it gives back, with a log line. Only a
// missing file raises an error.
TEST_F(ConfigLoaderTest, AssetDecoderKeepsPlainTextAndOpensEncipheredAssets)
{
    // The text has 21 characters, 9 in the first line and 12 in the second with their line breaks,
    // which is the length the log of the custom pair must report.
    const QString yaml = QStringLiteral("proxies:\n  - name: a\n");
    struct Case {
        const char* name;
        QString input;
        QString output;
        const char* logged;
    };
    // Its 20 characters with one padding sign decode to 14 bytes. That is no whole number of
    // blocks, so no key can open it.
    const QString undecryptable = QStringLiteral("U29tZXRoaW5nIGVsc2U=");
    // Plain text comes back untouched, with its blanks and line breaks. Text that looks protected
    // is trimmed first, so in the last case the result is the input without the blanks around it.
    const std::vector<Case> cases = {
        {"yaml", yaml, yaml, nullptr},
        {"empty", QString(), QString(), nullptr},
        {"blank", QStringLiteral("  \n"), QStringLiteral("  \n"), nullptr},
        {"json kept untrimmed", QStringLiteral("  {\"a\":1}\n"), QStringLiteral("  {\"a\":1}\n"), nullptr},
        {"html", QStringLiteral("<html></html>"), QStringLiteral("<html></html>"), nullptr},
        {"custom pair", QStringLiteral(" ") + protectCustom(yaml), yaml, "[AssetDecoder] ✅ 解密成功，结果长度=21"},
        {"default pair", protectDefault(yaml), yaml, "[AssetDecoder] ✅ 使用默认 key 解密成功"},
        {"no pair", QStringLiteral("  ") + undecryptable + QStringLiteral("\n"), undecryptable,
         "[AssetDecoder] ❌ 所有 key 都无法解密，返回原内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(AssetDecoder::decode(c.input), c.output);
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.joined().toStdString();
    }

    // The same decoding again, now by way of the bundle: the asset is read from the root that
    // SetUp put in the test's folder.
    writeAsset(QStringLiteral("assets/data/r.dat"), protectCustom(yaml).toLatin1());
    EXPECT_EQ(awaitTask(loadEncryptedAsset(QStringLiteral("assets/data/r.dat"))), yaml);
    EXPECT_THROW(awaitTask(loadEncryptedAsset(QStringLiteral("assets/res/missing.dat"))), AssetError);
}

}  // namespace
