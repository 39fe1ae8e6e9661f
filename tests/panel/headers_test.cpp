/*
 * Checks what the client's requests look like to a fake panel: whether the path is encrypted and
 * an IV header added, and which User-Agent and Authorization headers go out. The key and path
 * prefix come from the configuration, the IV from secure storage through AesUtil, and Middleware
 * joins them into the path that BaseApi sends. The IV and the User-Agent outlive a single request,
 * so the fixture resets both before each test. A test that needs a certain IV stores it before it
 * calls AesUtil::init().
 */
#include "config/secure_storage.h"
#include "panel/aes_util.h"
#include "panel/base_api.h"
#include "panel/middleware.h"
#include "panel/token_service.h"
#include "panel_test_support.h"
#include "platform/app_info.h"

#include <QRegularExpression>

using namespace app;
using namespace app::test;

namespace {

// Key and IV have 16 characters each. Another key length would switch encryption off, another IV
// length would get the stored IV replaced, and a change to either value alters the fixed
// ciphertexts below.
const QString kKey = QStringLiteral("Pk3mZ8qR2vX7nB4w");
const QString kIv = QStringLiteral("0f1e2d3c4b5a6978");

class HeadersTest : public TransportTest {
protected:
    void SetUp() override
    {
        TransportTest::SetUp();
        AesUtil::reset();
        BaseApi::resetUserAgent();
    }

    // Applies the configuration before NetworkService::init(), so the service starts with the new
    // values. The loaded IV is left alone, which lets a test change key or prefix and keep its IV.
    void useKey(const QString& key, const QString& path = {}, std::optional<QString> customUserAgent = std::nullopt)
    {
        AppConfig config = configWith({panel.baseUrl()}, preProxyConfig(false, false));
        config.apiSettings.key = key;
        config.apiSettings.path = path;
        config.customUserAgent = customUserAgent;
        useConfig(config);
        NetworkService::instance().init();
    }

    BaseApi api{NetworkService::instance(), TokenService::instance()};
};

// "/user/info" has 10 bytes, and PKCS7 adds 6 to fill one 16-byte block, hence the 24 Base64
// characters expected.
TEST(AesUtilTest, KnownAnswerVector)
{
    // AES-128-CBC, PKCS7, key and IV used as their ASCII bytes (computed independently with openssl enc).
    EXPECT_EQ(AesUtil::encrypt("/user/info", kKey, kIv), "+2DXjBJKKy7ODWQqEOj29g==");
    // Keys are brought to 16 bytes: "abc" gets 13 zero bytes at its end, and the 19-character key
    // below loses its last three.
    EXPECT_EQ(AesUtil::keyBytes("abc"), QByteArray("abc") + QByteArray(13, '\0'));
    EXPECT_EQ(AesUtil::keyBytes("0123456789abcdefXYZ"), QByteArray("0123456789abcdef"));
    EXPECT_THROW(AesUtil::encryptPath("/user/info", kKey, "/ez"), std::logic_error);  // no IV yet
}

TEST_F(HeadersTest, SixteenCharacterKeyEncryptsThePathAndSendsTheIv)
{
    // Has to come before init(), which would otherwise find no stored IV, and the fixed path below
    // would not match.
    awaitTask(secureWrite("middleware_iv", kIv));
    awaitTask(AesUtil::init());
    useKey(kKey);
    // "api/v1" is dropped before encryption, and the Base64 ciphertext is encoded in Base64 once
    // more: 24 characters become 32.
    EXPECT_EQ(Middleware::encryptPath("api/v1/user/info"), "/ez/KzJEWGpCSktLeTdPRFdRcUVPajI5Zz09");
    panel.route("GET", "/ez/KzJEWGpCSktLeTdPRFdRcUVPajI5Zz09", FakePanel::v2Data({{"id", 1}}));

    const HttpResponse response = awaitTask(api.get("api/v1/user/info"));

    EXPECT_EQ(response.statusCode, 200);
    const RecordedRequest sent = panel.requestsTo("/ez/KzJEWGpCSktLeTdPRFdRcUVPajI5Zz09").first();
    EXPECT_EQ(sent.header("x-iv"), kIv);
    EXPECT_TRUE(log.contains("[Middleware] 原路径: api/v1/user/info"));
    EXPECT_TRUE(log.contains("[Middleware] Web路径: /user/info"));
    EXPECT_FALSE(log.joined().contains(kIv));  // the IV never reaches the log
    // A configured prefix replaces "/ez".
    useKey(kKey, "/gw");
    // Key and IV are unchanged, so the encrypted part begins as before; the leading slash of the
    // input makes no difference.
    EXPECT_TRUE(Middleware::encryptPath("/api/v1/user/info").startsWith("/gw/KzJEWGpC"));
}

TEST_F(HeadersTest, OtherKeyLengthsSendPlainPathsWithoutIv)
{
    awaitTask(AesUtil::init());
    // Lengths 15, 17 and 0: an IV is loaded, but without a 16-character key it is neither used nor
    // sent.
    for (const QString& key : {kKey.left(15), kKey + "x", QString()}) {
        useKey(key);
        EXPECT_EQ(Middleware::encryptPath("api/v1/user/info"), "api/v1/user/info") << key.toStdString();
        EXPECT_TRUE(Middleware::ivHeader().isEmpty());
    }
    panel.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"id", 1}}));
    awaitTask(api.get("api/v1/user/info"));
    EXPECT_EQ(panel.requestsTo("/api/v1/user/info").first().header("x-iv"), "");
}

TEST_F(HeadersTest, KeyOfSixteenNonAsciiCharactersIsCutToSixteenBytes)
{
    awaitTask(secureWrite("middleware_iv", kIv));
    awaitTask(AesUtil::init());
    // Sixteen characters of 3 bytes each, 48 bytes in UTF-8. The switch for encryption counts
    // characters, so this key turns it on.
    const QString key = QStringLiteral("密钥密钥密钥密钥密钥密钥密钥密钥");
    ASSERT_EQ(key.size(), 16);
    useKey(key);
    // Only the first 16 UTF-8 bytes count: a key sharing them encrypts alike, a shorter one does not.
    EXPECT_EQ(AesUtil::keyBytes(key.toUtf8()), key.toUtf8().left(16));
    // Six characters make 18 bytes, cut to the same 16. Five make 15, so a zero byte fills the
    // last place and the result differs.
    EXPECT_EQ(AesUtil::encrypt("/user/info", key, kIv), AesUtil::encrypt("/user/info", key.left(6), kIv));
    EXPECT_NE(AesUtil::encrypt("/user/info", key, kIv), AesUtil::encrypt("/user/info", key.left(5), kIv));
    const QString expected = "/ez/" + AesUtil::encrypt("/user/info", key, kIv).toUtf8().toBase64();
    EXPECT_EQ(Middleware::encryptPath("api/v1/user/info"), expected);
}

TEST_F(HeadersTest, StoredIvOfWrongLengthIsReplacedAndStored)
{
    awaitTask(secureWrite("middleware_iv", "abc"));
    const QString iv = awaitTask(AesUtil::loadOrCreateIv());
    EXPECT_EQ(iv.size(), 16);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(iv).hasMatch());
    EXPECT_EQ(awaitTask(secureRead("middleware_iv")), iv);
    // Clears the IV held in memory, so the next call has to take it from storage.
    AesUtil::reset();
    EXPECT_EQ(awaitTask(AesUtil::loadOrCreateIv()), iv);  // the same across runs
}

TEST_F(HeadersTest, HeaderSetsUserAgentAndToken)
{
    useKey({}, {}, QString("abc"));
    panel.setFallback([](const RecordedRequest&) { return FakePanel::v2Data(true); });
    const QString shortUa = AppInfo::appLabel() + "/1.0.0";

    // A sign-in before any authenticated request: the short User-Agent, no token.
    awaitTask(TokenService::instance().saveToken(""));
    // The last argument, false, marks a request without authentication.
    awaitTask(api.post("api/v1/passport/auth/login", {{"email", "a@b.c"}, {"password", "pw"}}, false));
    RecordedRequest sent = panel.requests().last();
    EXPECT_EQ(sent.header("user-agent"), shortUa);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_FALSE(sent.headers.contains("authorization"));
    EXPECT_FALSE(log.joined().contains("\"pw\"") || log.joined().contains(": pw"));

    // An empty stored token sends no Authorization header; the full User-Agent is built now.
    awaitTask(api.get("api/v1/user/info"));
    sent = panel.requests().last();
    EXPECT_FALSE(sent.headers.contains("authorization"));
    // Kept to show below that a later sign-in sends this agent instead of the short one.
    const QString fullUa = sent.header("user-agent");
    EXPECT_TRUE(fullUa.startsWith(AppInfo::appLabel() + "/" + AppInfo::current().version + " (Windows; "))
        << fullUa.toStdString();
    // The configured custom agent "abc" follows the closing parenthesis.
    EXPECT_TRUE(fullUa.endsWith(") abc")) << fullUa.toStdString();
    EXPECT_TRUE(log.contains("[BaseApi] User-Agent: " + fullUa));

    // The stored token goes as it is, without a scheme word; later sign-ins carry the full agent.
    awaitTask(TokenService::instance().saveToken("Xy7 token"));
    awaitTask(api.get("api/v1/user/info"));
    EXPECT_EQ(panel.requests().last().header("authorization"), "Xy7 token");
    awaitTask(api.post("api/v1/passport/auth/login", {{"email", "a@b.c"}}, false));
    EXPECT_EQ(panel.requests().last().header("user-agent"), fullUa);
    EXPECT_FALSE(log.joined().contains("Xy7 token"));
}

}  // namespace
