// The image preview: the double tap's zoom target, and saving into the picture album from a loopback
// image server, with the failures that must leave nothing behind.

#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "platform/standard_paths.h"
#include "screens/home/image_preview.h"
#include "ui/toast_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>

namespace app::test {
namespace image_preview_test {

// The offset keeps the tapped point where it is. At scale 2.5 the point (100, 200) would land at
// (250, 500), so the picture moves by 100 - 250 = -150 and 200 - 500 = -300. The rows at 1.4 and
// 1.6 use the same point, so only the starting scale decides between zooming in and going back;
// going back also clears the offset.
TEST(ImagePreviewZoom, DoubleTapZoomsAroundThePointAndBack)
{
    struct Case {
        double scale, x, y;
        double toScale, toX, toY;
    };
    const Case cases[] = {
        {1.0, 100, 200, 2.5, -150, -300},  // unzoomed: 2.5 times around the point
        {2.5, 100, 200, 1.0, 0, 0},        // zoomed: back to the whole image
        {1.4, 10, 20, 2.5, -15, -30},      // pinched a little: still zooms in
        {1.6, 10, 20, 1.0, 0, 0},          // pinched beyond 1.5: back
    };
    for (const Case& c : cases) {
        const QVariantMap target = ImagePreview::zoomTarget(c.scale, c.x, c.y);
        EXPECT_DOUBLE_EQ(target.value("scale").toDouble(), c.toScale) << c.scale;
        EXPECT_DOUBLE_EQ(target.value("x").toDouble(), c.toX) << c.scale;
        EXPECT_DOUBLE_EQ(target.value("y").toDouble(), c.toY) << c.scale;
    }
}

class ImagePreviewTest : public AppTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test builds addresses
        // for a server that is not listening.
        ASSERT_NE(server.start(), 0);
        // The service is a singleton and outlives the test. Messages left by an earlier test would
        // break the checks for an empty history.
        SnackBarService::instance().reset();
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The buffer writes straight into the member, which stays after the buffer is gone. It
        // must be filled before the route is set, and the saved file is later compared with it
        // byte by byte.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        server.route("GET", "/a.png", FakeResponse::text(png, "image/png"));
    }

    // A folder that does not exist gives an empty list, so this can also be asked about an album
    // that was never made.
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files);
    }

    FakeHttpServer server;
    QByteArray png;
};

TEST_F(ImagePreviewTest, SavesAPngIntoTheAlbumAsJpgNamedAndThenIsInert)
{
    ImagePreview preview;
    preview.setImageUrl(server.url("/a.png").toString());
    QList<bool> saving;
    // Notes the flag at every change signal. The connection has to come before the save, or the
    // switch to saving would be missed.
    QObject::connect(&preview, &ImagePreview::changed, [&] { saving << preview.isSaving(); });
    awaitTask(preview.saveToAlbum());
    ASSERT_FALSE(saving.isEmpty());
    EXPECT_TRUE(saving.first());
    EXPECT_FALSE(saving.last());
    EXPECT_TRUE(preview.isSaved());
    const QStringList saved = filesIn(ImagePreview::albumFolder());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().startsWith(QLatin1String("chat_image_"))) << saved.first().toStdString();
    EXPECT_TRUE(saved.first().endsWith(QLatin1String(".jpg")));
    QFile file(ImagePreview::albumFolder() + QLatin1Char('/') + saved.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are stored as they were downloaded: the file is named .jpg but still holds the
    // PNG, with no new encoding.
    EXPECT_EQ(file.readAll(), png);
    EXPECT_EQ(ImagePreview::albumFolder(), StandardPaths::pictures() + QStringLiteral("/Vemra"));
    EXPECT_TRUE(filesIn(StandardPaths::temporary()).filter(QStringLiteral("chat_image_")).isEmpty());

    preview.startSave();  // saved: the button no longer reacts
    EXPECT_FALSE(preview.isSaving());
    // The one request is that of the first save; the second press must not ask the server again.
    EXPECT_EQ(server.countTo(QStringLiteral("/a.png")), 1);
    EXPECT_TRUE(SnackBarService::instance().history().isEmpty());
}

TEST_F(ImagePreviewTest, FailedSavesSaySoLeaveNoFileAndCanBeTriedAgain)
{
    // The album cannot be made: a file stands where its folder would be.
    QDir().mkpath(StandardPaths::pictures());
    QFile blocker(ImagePreview::albumFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The first address has no route and the second is not a web address. The third is the good
    // picture, which saves at the end of the test once the blocking file is gone, so here it is
    // the album that fails it.
    const QString urls[] = {server.url("/missing.png").toString(), QStringLiteral("file:///etc/passwd"),
                            server.url("/a.png").toString()};
    for (const QString& url : urls) {
        SnackBarService::instance().reset();
        ImagePreview preview;
        preview.setImageUrl(url);
        awaitTask(preview.saveToAlbum());
        EXPECT_FALSE(preview.isSaving()) << url.toStdString();
        EXPECT_FALSE(preview.isSaved()) << url.toStdString();
        // Comparing the whole history demands exactly one message per attempt, with the same text
        // for all three causes. This is why the service is reset in each round.
        EXPECT_EQ(SnackBarService::instance().history(), QStringList{QStringLiteral("保存失败，请检查存储权限后重试")});
        EXPECT_TRUE(filesIn(StandardPaths::temporary()).filter(QStringLiteral("chat_image_")).isEmpty()) << url.toStdString();
    }

    // With the album reachable again the same preview saves.
    QFile::remove(ImagePreview::albumFolder());
    ImagePreview preview;
    preview.setImageUrl(server.url("/a.png").toString());
    awaitTask(preview.saveToAlbum());
    EXPECT_TRUE(preview.isSaved());
}

TEST_F(ImagePreviewTest, AnImageBeyondTheSizeLimitIsNotSaved)
{
    // One byte over the limit is the smallest body that has to be refused.
    server.route("GET", "/big.png", FakeResponse::text(QByteArray(ImagePreview::kMaxImageBytes + 1, 'x'), "image/png"));
    ImagePreview preview;
    preview.setImageUrl(server.url("/big.png").toString());
    awaitTask(preview.saveToAlbum(), std::chrono::seconds(30));
    EXPECT_FALSE(preview.isSaved());
    EXPECT_TRUE(filesIn(ImagePreview::albumFolder()).isEmpty());
}

TEST_F(ImagePreviewTest, APreviewClosedDuringTheSaveShowsNothing)
{
    FakeResponse slow = FakeResponse::text(png, "image/png");
    slow.delayMs = 200;
    server.route("GET", "/slow.png", slow);
    auto preview = std::make_unique<ImagePreview>();
    preview->setImageUrl(server.url("/slow.png").toString());
    // The task is kept while the preview is destroyed, with the reply still held back for 200 ms.
    // The rest of the save must therefore run without touching the object. Waiting for the task
    // afterwards makes sure the file checks see the finished save.
    QCoro::Task<> save = preview->saveToAlbum();
    preview.reset();
    awaitTask(std::move(save));
    EXPECT_TRUE(SnackBarService::instance().history().isEmpty());
    EXPECT_EQ(filesIn(ImagePreview::albumFolder()).size(), 1);  // the file itself is saved
}

}  // namespace image_preview_test
}  // namespace app::test
