// What QML loads from the web goes through the engine's bounded network managers: an endless
// picture, a slow one, a picture too large to decode, schemes that are not fetched, and good pictures
// beside them. The pictures come from a hostile server on loopback.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/hostile_panel.h"
#include "log/qt_message_log.h"
#include "platform/reply_limits.h"
#include "ui/qml_network_factory.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// QQuickImageBase::Status
constexpr int kReady = 1;
constexpr int kLoading = 2;
constexpr int kError = 3;

QByteArray pngOf(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// An SVG of a few KB that takes Qt many seconds to draw: every rectangle covers the whole picture.
QByteArray costlySvg(int rectangles)
{
    QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">)";
    for (int i = 0; i < rectangles; ++i)
        svg += R"(<rect width="1000" height="1000" fill-opacity="0.5"/>)";
    return svg + "</svg>";
}

HostilePanel::Reply picture(QByteArray bytes, QByteArray contentType = "image/png")
{
    HostilePanel::Reply reply;
    reply.contentType = std::move(contentType);
    reply.body = std::move(bytes);
    return reply;
}

class RemoteImageTest : public AppTest {
protected:
    void SetUp() override
    {
        previousAllocationLimit = QImageReader::allocationLimit();
        server.start();
    }
    void TearDown() override { QImageReader::setAllocationLimit(previousAllocationLimit); }

    // An Image of the source, once it has stopped loading.
    std::unique_ptr<QObject> loaded(QQmlEngine& engine, const QString& source, std::chrono::milliseconds bound = 30s)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { cache: false }", QUrl(QStringLiteral("qrc:/test/RemoteImage.qml")));
        std::unique_ptr<QObject> image(component.create());
        EXPECT_NE(image, nullptr) << component.errorString().toStdString();
        if (!image)
            return image;
        image->setProperty("source", QUrl(source));
        EXPECT_TRUE(waitUntil([&] { return image->property("status").toInt() != kLoading; }, bound)) << source.toStdString();
        return image;
    }
    QString url(const char* path) const { return server.apiUrl() + QLatin1String(path); }

    HostilePanel server;
    int previousAllocationLimit = 0;
};

TEST_F(RemoteImageTest, AnEndlessPictureStopsAtTheCapAndAGoodOneShows)
{
    HostilePanel::Reply endless = picture(QByteArray("\x89PNG\r\n\x1a\n", 8));
    endless.generatedBytes = qint64(1) << 40;  // a terabyte, sent as long as anyone reads
    endless.announce = false;
    server.route("/endless.png", endless);
    server.route("/good.png", picture(pngOf(640, 360)));
    QQmlEngine engine;
    QmlNetworkFactory::install(&engine);

    const auto stuck = loaded(engine, url("/endless.png"));
    ASSERT_NE(stuck, nullptr);
    EXPECT_EQ(stuck->property("status").toInt(), kError);  // the view shows its "图片加载失败" in its place
    // The client hung up: the server's socket stopped past the cap by what the loopback buffers of both
    // ends took (they grow to several MiB each on a busy machine), not at the terabyte.
    EXPECT_TRUE(waitUntil([&] { return server.sending() == 0; }, 10s));
    EXPECT_GT(server.fillerSentTo("/endless.png"), ReplyLimits::kQmlReplyBytes / 2);
    EXPECT_LT(server.fillerSentTo("/endless.png"), ReplyLimits::kQmlReplyBytes + 64 * 1024 * 1024);

    const auto good = loaded(engine, url("/good.png"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->property("status").toInt(), kReady);
    EXPECT_EQ(good->property("sourceSize").toSize(), QSize(640, 360));
}

TEST_F(RemoteImageTest, ASlowPictureEndsAtTheWholeExchangeDeadline)
{
    HostilePanel::Reply slow = picture(pngOf(32, 32));
    slow.drip = 50ms;  // one byte every 50 ms: each byte keeps the connection alive
    server.route("/slow.png", slow);
    QQmlEngine engine;
    QmlNetworkFactory factory(ReplyLimits::kQmlReplyBytes, 1s);
    engine.setNetworkAccessManagerFactory(&factory);
    const auto image = loaded(engine, url("/slow.png"), 20s);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->property("status").toInt(), kError);
    EXPECT_TRUE(waitUntil([&] { return server.sending() == 0; }, 10s));
}

TEST_F(RemoteImageTest, APictureTooLargeToDecodeIsRefusedAndOneWithinTheCapShows)
{
    // 9000 x 8000 grey pixels: a small file, 72 MB once decoded, past the cap of 64 MiB.
    server.route("/huge.png", picture(pngOf(9000, 8000, QImage::Format_Grayscale8)));
    server.route("/large.png", picture(pngOf(4000, 3000, QImage::Format_Grayscale8)));
    QQmlEngine engine;
    QmlNetworkFactory::install(&engine);
    EXPECT_EQ(QImageReader::allocationLimit(), ReplyLimits::kDecodedImageMiB);

    const auto huge = loaded(engine, url("/huge.png"));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->property("status").toInt(), kError);
    const auto large = loaded(engine, url("/large.png"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->property("status").toInt(), kReady);
    EXPECT_EQ(large->property("sourceSize").toSize(), QSize(4000, 3000));
}

// A vector picture from the web is refused however it is labelled; raster pictures show, also one
// whose header holds a "<" byte (a width of 60) and a JPEG (which starts with 0xFF, the byte of a
// byte-order mark); the quick links' SVG markup (a data: address drawn at icon size) still shows.
TEST_F(RemoteImageTest, AVectorPictureFromTheWebIsRefusedAndRasterPicturesShow)
{
    const QByteArray costly = costlySvg(20000);  // 1 MB; drawn at its 1000 x 1000, some 20 s
    server.route("/labelled.svg", picture(costly, "image/svg+xml"));
    server.route("/disguised.png", picture(costly));
    server.route("/marked.png", picture("\xEF\xBB\xBF \r\n<?xml version=\"1.0\"?>\n" + costly, "application/octet-stream"));
    server.route("/tiny.png", picture(R"(<svg width="8" height="8"><rect width="8" height="8"/></svg>)"));
    QImage raster(60, 60, QImage::Format_RGB32);
    raster.fill(Qt::darkCyan);
    server.route("/sixty.png", picture(encoded(raster, "PNG")));
    server.route("/photo.jpg", picture(encoded(raster, "JPEG"), "image/jpeg"));
    QQmlEngine engine;
    QmlNetworkFactory::install(&engine);

    for (const char* path : {"/labelled.svg", "/disguised.png", "/marked.png", "/tiny.png"}) {
        const auto image = loaded(engine, url(path));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->property("status").toInt(), kError) << path;
    }
    for (const char* path : {"/sixty.png", "/photo.jpg"}) {
        const auto image = loaded(engine, url(path));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->property("status").toInt(), kReady) << path;
        EXPECT_EQ(image->property("sourceSize").toSize(), QSize(60, 60)) << path;
    }
    const QByteArray icon = R"(<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28"><circle cx="14" cy="14" r="10"/></svg>)";
    const auto markup = loaded(engine, QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(icon.toBase64()));
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->property("status").toInt(), kReady);
}

TEST_F(RemoteImageTest, OnlyWebAndDataAddressesAreFetched)
{
    QQmlEngine engine;
    QmlNetworkFactory::install(&engine);
    // The module's own data: picture (the card shop's captcha) shows.
    const QString data = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngOf(12, 8).toBase64());
    const auto captcha = loaded(engine, data);
    ASSERT_NE(captcha, nullptr);
    EXPECT_EQ(captcha->property("status").toInt(), kReady);

    // Anything else that reaches the engine's network manager fails at once (an XMLHttpRequest, a
    // document loaded from a link).
    QNetworkAccessManager* manager = engine.networkAccessManager();
    ASSERT_NE(manager, nullptr);
    for (const char* address : {"file:///etc/hostname", "ftp://127.0.0.1/x.png", "qrc:/test/none.png", "gopher://x/"}) {
        std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(QUrl(QString::fromLatin1(address)))));
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 5s)) << address;
        EXPECT_EQ(reply->error(), QNetworkReply::ProtocolUnknownError) << address;
        EXPECT_TRUE(reply->readAll().isEmpty()) << address;
    }
}

TEST_F(RemoteImageTest, APictureQtCannotDecodeLeavesItsDataUrlOutOfTheLog)
{
    LogCapture log;
    const QtMessageHandler previous = installQtMessageHandler();
    // A captcha of 157 KB that is no picture at all.
    const QByteArray payload = QByteArray(120 * 1024, 'A').toBase64();
    {
        QQmlEngine engine;
        QmlNetworkFactory::install(&engine);
        const auto captcha = loaded(engine, QStringLiteral("data:image/png;base64,") + QString::fromLatin1(payload));
        ASSERT_NE(captcha, nullptr);
        EXPECT_EQ(captcha->property("status").toInt(), kError);
        spinFor(50ms);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(log.contains(QStringLiteral("[Qt] ")));
    EXPECT_TRUE(log.contains(QStringLiteral("data:image/png;base64,[已省略 %1 字符]").arg(payload.size())));
    EXPECT_FALSE(log.contains(QString::fromLatin1(payload.left(64))));
}

}  // namespace
