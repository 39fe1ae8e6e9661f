// Pictures from the web in the shared RemoteImage component: each decoded at most at the size it is
// drawn, all of them together within the picture budget, and ordinary pictures shown as before. The
// pictures come from a hostile server on loopback: small files of very large pictures.

#include "common/test_support.h"
#include "fakes/hostile_panel.h"
#include "module/qml_modules.h"
#include "ui/picture_budget.h"
#include "ui/qml_network_factory.h"
#include "ui/remote_image_provider.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace app::test {
namespace remote_picture_test {

// QQuickImageBase::Status
constexpr int kNull = 0;
constexpr int kReady = 1;
constexpr int kLoading = 2;
constexpr int kError = 3;

QByteArray encoded(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

HostilePanel::Reply picture(QByteArray bytes, QByteArray contentType = "image/png")
{
    HostilePanel::Reply reply;
    reply.contentType = std::move(contentType);
    reply.body = std::move(bytes);
    return reply;
}

TEST(RemotePictureSize, APictureIsDecodedAtTheSizeItIsDrawn)
{
    const QSize screen(1920, 1080);
    const struct {
        const char* name;
        QSize original;
        QSize requested;
        bool cover;
        QSize decoded;
    } cases[] = {
        {"fits inside its box", {4096, 4090}, {300, 160}, false, {161, 160}},
        {"covers a box it fills", {4096, 4090}, {300, 160}, true, {300, 300}},
        {"only a width given", {4000, 2000}, {400, 0}, false, {400, 200}},
        {"only a height given", {4000, 2000}, {-1, 100}, true, {200, 100}},
        {"never larger than the picture", {640, 360}, {1280, 720}, false, {640, 360}},
        {"a small picture in a large cover box", {200, 100}, {800, 800}, true, {200, 100}},
        {"no size given: inside the screen", {8000, 2000}, {-1, -1}, false, {1920, 480}},
        {"a strip in a cover box: no side past the screen's longer side", {10000, 40}, {300, 160}, true, {1920, 8}},
        {"one pixel at least", {16000, 2}, {100, 100}, false, {100, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteImageProvider::decodedSize(c.original, c.requested, c.cover, screen), c.decoded) << c.name;
}

TEST(RemotePictureSize, OnlyWebAddressesGoThroughTheProvider)
{
    const QUrl web(QStringLiteral("https://cdn.example.com/a b/pic.png?x=1&y=%E4%B8%AD#top"));
    const QUrl through = RemoteImageProvider::address(web, true);
    EXPECT_EQ(through.scheme(), QStringLiteral("image"));
    EXPECT_EQ(through.host(), QStringLiteral("remote"));
    EXPECT_TRUE(through.path().startsWith(QStringLiteral("/cover/")));
    EXPECT_TRUE(RemoteImageProvider::address(web, false).path().startsWith(QStringLiteral("/fit/")));
    const QUrl data(QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_EQ(RemoteImageProvider::address(data, true), data);
    EXPECT_EQ(RemoteImageProvider::address(QUrl(), true), QUrl());
    // Any other address goes to the provider too, which refuses it: the picture shows its failure.
    EXPECT_EQ(RemoteImageProvider::address(QUrl(QStringLiteral("file:///etc/hostname")), false).scheme(), QStringLiteral("image"));
}

class RemotePictureTest : public AppTest {
protected:
    void SetUp() override
    {
        registerQmlModules();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QmlNetworkFactory::install(engine.get());
        server.start();
        heldBefore = PictureBudget::instance().held();
    }
    void TearDown() override
    {
        pictures.clear();
        engine.reset();
    }

    QString url(const QString& path) const { return server.apiUrl() + path; }

    // A RemoteImage of `width` x `height` with this fill mode; it starts loading `source` at once.
    QQuickItem* show(const QString& source, int width, int height, const char* fillMode = "Image.PreserveAspectCrop",
                     const QByteArray& more = {})
    {
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport Pendrix.Ui\nRemoteImage { cache: false; fillMode: " + QByteArray(fillMode)
                              + "\n" + more + "}",
                          QUrl(QStringLiteral("qrc:/test/RemotePicture.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}, {QStringLiteral("source"), QUrl(source)}}));
        auto* item = qobject_cast<QQuickItem*>(object.get());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (!item)
            return nullptr;
        pictures.emplace_back(static_cast<QQuickItem*>(object.release()));
        return item;
    }
    static int status(const QQuickItem* item) { return item->property("status").toInt(); }
    static QSize decoded(const QQuickItem* item)
    {
        return QSize(item->property("implicitWidth").toInt(), item->property("implicitHeight").toInt());
    }
    bool settled(const QQuickItem* item, std::chrono::milliseconds bound = 30s) const
    {
        return waitUntil([&] { return status(item) != kLoading; }, bound);
    }

    HostilePanel server;
    std::unique_ptr<QQmlEngine> engine;
    std::vector<std::unique_ptr<QQuickItem>> pictures;
    qint64 heldBefore = 0;
};

// The picture of the report: a 4096 x 4090 PNG of some 50 KB, 64 MB once decoded whole.
TEST_F(RemotePictureTest, ALargePictureIsDecodedAtItsDrawnSizeAndKeepsOnlyThat)
{
    const QByteArray large = encoded(4096, 4090);
    ASSERT_LT(large.size(), 200 * 1024);
    server.route("/large.png", picture(large));
    const struct {
        const char* fillMode;
        int width, height;
        QSize decoded;
    } cases[] = {
        {"Image.PreserveAspectCrop", 352, 180, {352, 352}},
        {"Image.PreserveAspectFit", 352, 180, {181, 180}},
        {"Image.Stretch", 60, 60, {61, 60}},
    };
    for (const auto& c : cases) {
        QQuickItem* item = show(url("/large.png"), c.width, c.height, c.fillMode);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(settled(item)) << c.fillMode;
        EXPECT_EQ(status(item), kReady) << c.fillMode;
        EXPECT_EQ(decoded(item), c.decoded) << c.fillMode;
        // What it keeps of the budget is that picture, and its decoding never asked for more than the
        // whole picture as read and two copies of what it keeps.
        EXPECT_EQ(PictureBudget::instance().held() - heldBefore, qint64(c.decoded.width()) * c.decoded.height() * 4) << c.fillMode;
        EXPECT_LE(PictureBudget::instance().peak() - heldBefore, 4096LL * 4090 * 4 + 3LL * c.decoded.width() * c.decoded.height() * 4);
        pictures.clear();
        ASSERT_TRUE(waitUntil([&] { return PictureBudget::instance().held() == heldBefore; })) << c.fillMode;
        PictureBudget::instance().reset();
    }
}

// Ordinary pictures show as before: PNG, JPEG and BMP, smaller than their box, with their own size;
// a picture whose decoding fails, a vector picture, an endless one and an address that is not on the
// web show their failure; a data: picture (the captcha) is an Image's as before.
TEST_F(RemotePictureTest, OrdinaryPicturesShowAndBadOnesFailInTheirPlace)
{
    server.route("/photo.jpg", picture(encoded(640, 360, "JPEG"), "image/jpeg"));
    server.route("/banner.png", picture(encoded(320, 160)));
    server.route("/icon.bmp", picture(encoded(48, 48, "BMP"), "image/bmp"));
    server.route("/broken.png", picture(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(4000, 'x')));
    server.route("/vector.png", picture(R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)"));
    HostilePanel::Reply endless = picture(QByteArray("\x89PNG\r\n\x1a\n", 8));
    endless.generatedBytes = qint64(1) << 40;
    endless.announce = false;
    server.route("/endless.png", endless);

    const struct {
        QString source;
        int status;
        QSize decoded;
    } cases[] = {
        {url("/photo.jpg"), kReady, {640, 360}},
        {url("/banner.png"), kReady, {320, 160}},
        {url("/icon.bmp"), kReady, {48, 48}},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(encoded(12, 8).toBase64()), kReady, {12, 8}},
        {url("/broken.png"), kError, {}},
        {url("/vector.png"), kError, {}},
        {url("/missing.png"), kError, {}},
        {QStringLiteral("file:///etc/hostname"), kError, {}},
        // Last: this server goes on sending into the loopback buffers for a while after the client
        // has hung up.
        {url("/endless.png"), kError, {}},
    };
    for (const auto& c : cases) {
        QQuickItem* item = show(c.source, 700, 400, "Image.PreserveAspectFit");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(settled(item)) << c.source.left(60).toStdString();
        EXPECT_EQ(status(item), c.status) << c.source.left(60).toStdString();
        if (c.status == kReady)
            EXPECT_EQ(decoded(item), c.decoded) << c.source.left(60).toStdString();
    }
    pictures.clear();
    EXPECT_TRUE(waitUntil([&] { return PictureBudget::instance().held() == heldBefore && server.sending() == 0; }));
}

// A RemoteImage without a size and without a sourceSize loads nothing; one that is given a sourceSize
// (the chat's attachments, the preview) is decoded for that.
TEST_F(RemotePictureTest, TheGivenSourceSizeBoundsThePictureAndNoSizeLoadsNothing)
{
    server.route("/large.png", picture(encoded(2000, 1500)));
    QQuickItem* unsized = show(url("/large.png"), 0, 0);
    ASSERT_NE(unsized, nullptr);
    spinFor(200ms);
    EXPECT_EQ(status(unsized), kNull);
    EXPECT_EQ(server.countTo("/large.png"), 0);

    QQuickItem* chat = show(url("/large.png"), 150, 100, "Image.PreserveAspectCrop", "sourceSize.width: 400; sourceSize.height: 400\n");
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(settled(chat));
    EXPECT_EQ(decoded(chat), QSize(534, 400));
    QQuickItem* preview = show(url("/large.png"), 400, 700, "Image.PreserveAspectFit", "sourceSize: Qt.size(600, 300)\n");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(settled(preview));
    EXPECT_EQ(decoded(preview), QSize(400, 300));
}

// Forty pictures at distinct addresses, each a small file of 2048 x 2048 pixels (16 MB decoded
// whole), under a budget of 24 MB: the budget holds the whole time; the pictures past it wait with
// their placeholder and show once the pictures before them have gone.
TEST_F(RemotePictureTest, TheBudgetHoldsAcrossManyPicturesAndTheWaitingOnesShowLater)
{
    constexpr qint64 kLimit = 24 * 1024 * 1024;
    PictureBudget::instance().setLimit(heldBefore + kLimit);
    const QByteArray large = encoded(2048, 2048);
    constexpr int kPictures = 40;
    for (int i = 0; i < kPictures; ++i)
        server.route(QStringLiteral("/p%1.png").arg(i).toLatin1(), picture(large));
    // Each keeps 512 x 512 x 4 = 1 MiB once decoded, and needs 16 MiB and two copies of that while it
    // decodes: seven show before the budget is spent.
    QList<QQuickItem*> items;
    for (int i = 0; i < kPictures; ++i)
        items << show(url(QStringLiteral("/p%1.png").arg(i)), 512, 512);
    const auto count = [&](int wanted) {
        return int(std::count_if(items.cbegin(), items.cend(), [&](const QQuickItem* item) { return item && status(item) == wanted; }));
    };
    ASSERT_TRUE(waitUntil([&] { return count(kReady) == 7 && PictureBudget::instance().waiting() > 0; }, 60s));
    spinFor(300ms);
    EXPECT_EQ(count(kReady), 7);
    EXPECT_EQ(count(kReady) + count(kLoading), kPictures);
    EXPECT_LE(PictureBudget::instance().peak() - heldBefore, kLimit);

    // The shown pictures go (the page is left): the waiting ones take their places, a few at a time.
    int shown = 0;
    while (shown < kPictures) {
        std::vector<std::unique_ptr<QQuickItem>> kept;
        for (auto& item : pictures) {
            if (status(item.get()) == kReady) {
                items.replace(items.indexOf(item.get()), nullptr);
                ++shown;
            } else {
                kept.push_back(std::move(item));
            }
        }
        pictures = std::move(kept);
        if (shown < kPictures)
            ASSERT_TRUE(waitUntil([&] { return count(kReady) > 0; }, 60s)) << shown << " shown";
    }
    EXPECT_EQ(count(kError), 0);
    EXPECT_LE(PictureBudget::instance().peak() - heldBefore, kLimit);
    EXPECT_EQ(PictureBudget::instance().waiting(), 0);
}

// Pictures that go while they download or wait for the budget, and an engine that goes with pictures
// still on their way: everything they held comes back, and nothing is left behind.
TEST_F(RemotePictureTest, PicturesThatGoBeforeTheyShowGiveEverythingBack)
{
    HostilePanel::Reply slow = picture(encoded(64, 64));
    slow.drip = 20ms;
    server.route("/slow.png", slow);
    server.route("/large.png", picture(encoded(2048, 2048)));
    PictureBudget::instance().setLimit(heldBefore + 26 * 1024 * 1024);
    QQuickItem* first = show(url("/large.png"), 1024, 1024);  // keeps 4 MiB, needs 24 MiB to decode
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(settled(first));
    for (int i = 0; i < 3; ++i)
        show(url("/large.png") + QStringLiteral("?%1").arg(i), 1024, 1024);  // they wait
    show(url("/slow.png"), 64, 64);
    ASSERT_TRUE(waitUntil([] { return PictureBudget::instance().waiting() > 0; }));
    pictures.clear();
    spinFor(100ms);
    EXPECT_TRUE(waitUntil([&] { return PictureBudget::instance().held() == heldBefore; }));

    show(url("/slow.png"), 64, 64);
    show(url("/large.png"), 300, 300);
    spinFor(50ms);
    pictures.clear();
    engine.reset();
    EXPECT_TRUE(waitUntil([&] { return PictureBudget::instance().held() == heldBefore && server.sending() == 0; }));
}

}  // namespace remote_picture_test
}  // namespace app::test
