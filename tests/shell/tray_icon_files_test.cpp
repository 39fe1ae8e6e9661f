// The tray's icon files: ICO containers holding one 256 x 256 PNG, made in the temporary folder from
// the application icon (the built-in one, or a picture of the test's own under the asset root).

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/asset_bundle.h"
#include "shell/tray/tray_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

struct IcoFile {
    QByteArray bytes;
    QImage image;  // the PNG inside, decoded
};

// ICO fields are little-endian whatever the machine. The caller must make sure that the bytes from
// this position on exist.
quint16 le16(const QByteArray& bytes, int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }
quint32 le32(const QByteArray& bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

// Reads the file and checks the container: the header and the one entry of an ICO that holds PNG data.
IcoFile readIco(const QString& path)
{
    IcoFile ico;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ico.bytes = file.readAll();
    const QByteArray& b = ico.bytes;
    EXPECT_GT(b.size(), 22);
    // EXPECT does not stop the function, so without this return the reads below would run past a
    // short file. The 22 bytes are a 6-byte header and one 16-byte directory entry; the image
    // stays null in this case.
    if (b.size() <= 22)
        return ico;
    // The header: a reserved zero, type 1 for an icon, and one image.
    EXPECT_EQ(le16(b, 0), 0);
    EXPECT_EQ(le16(b, 2), 1);
    EXPECT_EQ(le16(b, 4), 1);
    // Width and height are one byte each, which cannot hold 256, so the format writes 256 as 0.
    EXPECT_EQ(quint8(b[6]), 0);
    EXPECT_EQ(quint8(b[7]), 0);
    EXPECT_EQ(quint8(b[8]), 0);
    EXPECT_EQ(quint8(b[9]), 0);
    EXPECT_EQ(le16(b, 10), 1);
    EXPECT_EQ(le16(b, 12), 32);
    // The entry gives the length of the PNG data and its position: everything after the first 22
    // bytes.
    EXPECT_EQ(le32(b, 14), quint32(b.size() - 22));
    EXPECT_EQ(le32(b, 18), 22u);
    const QByteArray png = b.mid(22);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // Brought to the same pixel format as builtInIcon() so that the images can be compared
    // directly.
    ico.image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(ico.image.size(), QSize(256, 256));
    return ico;
}

QImage builtInIcon()
{
    return QImage(QStringLiteral(":/assets/images/icon/app_icon.png")).convertToFormat(QImage::Format_ARGB32);
}

// Each test starts with no cached icon paths and with an asset root of its own, where useIcon()
// can replace the application icon.
class TrayIconFilesTest : public AppTest {
protected:
    void SetUp() override
    {
        AssetBundle::setRoot(folders.root() + QStringLiteral("/assets-root"));  // empty: the built-in icon serves
        // The service is a singleton, so paths remembered from an earlier test would otherwise be
        // served here.
        tray().resetForTests();
    }
    void TearDown() override
    {
        tray().resetForTests();
        AssetBundle::setRoot(QString());
    }

    static TrayService& tray() { return TrayService::instance(); }

    // Puts a picture of the test's own in place of the application icon.
    void useIcon(const QByteArray& bytes)
    {
        // The folder repeats the asset's relative path below the root, which is where the bundle
        // finds it ahead of the built-in icon.
        const QString folder = folders.root() + QStringLiteral("/assets-root/assets/images/icon");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/app_icon.png"));
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void useIcon(const QImage& image)
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // PNG is lossless, so tests can compare the service's output with the original pixels
        // exactly.
        image.save(&buffer, "PNG");
        useIcon(png);
    }

    LogCapture logs;
};

TEST_F(TrayIconFilesTest, ColourAndGreyFilesHoldTheIconAsPng)
{
    const QImage source = builtInIcon();
    // The comparison below holds only for a source that already has the target size; any other
    // would be resampled.
    ASSERT_EQ(source.size(), QSize(256, 256));

    const QString color = awaitTask(tray().colorIcon());
    EXPECT_EQ(color, folders.temporary() + QStringLiteral("/tray_icon.ico"));
    const IcoFile colorIco = readIco(color);
    EXPECT_EQ(colorIco.image, source);  // a 256 x 256 source goes in unchanged
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 🖼️ 解码结果: 256x256, channels=4")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 生成 Windows ICO 图标: ") + color));

    const std::optional<QString> gray = awaitTask(tray().buildGrayIcon());
    ASSERT_TRUE(gray);
    EXPECT_EQ(*gray, folders.temporary() + QStringLiteral("/tray_icon_gray.ico"));
    const QImage grey = readIco(*gray).image;
    // Counts the pixels whose colour was really compared, so the test cannot pass by skipping them
    // all.
    int checked = 0;
    for (int y = 0; y < 256; y += 3) {
        for (int x = 0; x < 256; x += 3) {
            const QRgb in = source.pixel(x, y);
            const QRgb out = grey.pixel(x, y);
            // Fading scales the alpha to 60 percent: 255 becomes 153, and a half-transparent 128
            // becomes 77.
            const int alpha = qRound(qAlpha(in) * 0.6);
            ASSERT_NEAR(qAlpha(out), alpha, 1) << x << "," << y;
            if (qAlpha(out) == 0)
                continue;  // no colour to speak of
            ASSERT_EQ(qRed(out), qGreen(out)) << x << "," << y;
            ASSERT_EQ(qGreen(out), qBlue(out)) << x << "," << y;
            // PNG stores straight alpha; faint pixels lose a little precision on the way.
            if (qAlpha(out) > 64) {
                // The grey value is the weighted brightness of the source pixel. The tolerance
                // allows one level for rounding plus a little floating-point slack.
                ASSERT_NEAR(qRed(out), 0.299 * qRed(in) + 0.587 * qGreen(in) + 0.114 * qBlue(in), 1.01) << x << "," << y;
                ++checked;
            }
        }
    }
    // Steps of 3 give 86 x 86 = 7396 samples, so this asks for only a fraction of them.
    EXPECT_GT(checked, 1000);  // the icon is mostly opaque
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 灰度图标生成完成: ") + *gray));
}

TEST_F(TrayIconFilesTest, ALargerSourceIsSampledByNearestNeighbour)
{
    // Red and green repeat every 256 pixels, so blue marks the quadrant with 0, 100, 50 or 150.
    // That makes every pixel unique, and a sample taken from the wrong place shows up.
    QImage big(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            big.setPixel(x, y, qRgba(x % 256, y % 256, (x / 256) * 100 + (y / 256) * 50, 255));
    useIcon(big);

    const QImage icon = readIco(awaitTask(tray().colorIcon())).image;
    // At exactly half size target (x, y) takes source (2x, 2y). Exact equality also rules out any
    // blending of neighbours.
    for (int y = 0; y < 256; y += 5)
        for (int x = 0; x < 256; x += 5)
            ASSERT_EQ(icon.pixel(x, y), big.pixel(2 * x, 2 * y)) << x << "," << y;

    // A non-square source: target (x, y) takes source (x * 300 / 256, y * 100 / 256).
    QImage odd(300, 100, QImage::Format_ARGB32);
    // Blue holds x / 256, which tells column 0 from column 256, where red starts again.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            odd.setPixel(x, y, qRgba(x % 256, y, x / 256, 255));
    // Called directly, without a file or the cache. The integer division stays inside the source:
    // target column 255 takes 255 * 300 / 256 = 298, and row 255 takes 99.
    const QImage resized = TrayService::resizeToIconSize(odd);
    ASSERT_EQ(resized.size(), QSize(256, 256));
    for (int y = 0; y < 256; y += 7)
        for (int x = 0; x < 256; x += 7)
            ASSERT_EQ(resized.pixel(x, y), odd.pixel(x * 300 / 256, y * 100 / 256)) << x << "," << y;
}

TEST_F(TrayIconFilesTest, GreyFadesOpaqueToAlpha153AndKeepsTransparency)
{
    QImage source(256, 256, QImage::Format_ARGB32);
    source.fill(qRgba(200, 100, 50, 255));
    // The top row is fully transparent, to be checked against the opaque rest of the picture.
    for (int x = 0; x < 256; ++x)
        source.setPixel(x, 0, qRgba(0, 0, 0, 0));
    useIcon(source);

    const QImage grey = readIco(*awaitTask(tray().buildGrayIcon())).image;
    EXPECT_EQ(qAlpha(grey.pixel(10, 10)), 153);
    // 59.8 + 58.7 + 5.7 = 124.2, so the expected grey is 124. The colour is not darkened by the
    // fading, which touches the alpha alone.
    EXPECT_EQ(qRed(grey.pixel(10, 10)), qRound(0.299 * 200 + 0.587 * 100 + 0.114 * 50));
    EXPECT_EQ(qAlpha(grey.pixel(10, 0)), 0);
}

TEST_F(TrayIconFilesTest, FilesAreWrittenAgainWhenGoneOrEmpty)
{
    const QString color = awaitTask(tray().colorIcon());
    const QString gray = *awaitTask(tray().buildGrayIcon());
    // Drops the lines of the first build, so that any line logged from here on means a file was
    // made again.
    logs.clear();

    // Served from the cache while the files are there, again and again.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(awaitTask(tray().colorIcon()), color);
        EXPECT_EQ(*awaitTask(tray().buildGrayIcon()), gray);
    }
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.joined().toStdString();

    // A deleted colour file is written again; an empty one is still used.
    QFile::remove(color);
    EXPECT_EQ(awaitTask(tray().colorIcon()), color);
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 🎨 开始生成 Windows ICO 图标...")), 1);
    // The temporary QFile closes at the end of the statement and leaves a file of zero bytes.
    QFile(color).open(QIODevice::WriteOnly | QIODevice::Truncate);
    EXPECT_EQ(awaitTask(tray().colorIcon()), color);
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 🎨 开始生成 Windows ICO 图标...")), 1);
    // Still empty, so the file was not rewritten: the colour cache asks only whether the file
    // exists, while the grey one below also notices that it is empty.
    EXPECT_EQ(QFile(color).size(), 0);

    // An emptied grey file is written again.
    QFile(gray).open(QIODevice::WriteOnly | QIODevice::Truncate);
    EXPECT_EQ(*awaitTask(tray().buildGrayIcon()), gray);
    EXPECT_EQ(logs.count(QStringLiteral("[TrayService] 生成灰度图标...")), 1);
    // The file must be a complete icon again, not merely present.
    readIco(gray);
}

TEST_F(TrayIconFilesTest, AnUndecodableIconFallsBackToTheAssetPath)
{
    useIcon(QByteArray("not a picture"));
    EXPECT_EQ(awaitTask(tray().colorIcon()), QStringLiteral("assets/images/icon/app_icon.png"));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 📦 原始 PNG 数据大小: 13 bytes")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 🖼️ 解码结果: null")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] ⚠️ ICO 生成失败，使用原始 PNG")));
    // The grey icon has no fallback path: the result is empty and the caller has to cope with
    // that.
    EXPECT_FALSE(awaitTask(tray().buildGrayIcon()));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TrayService] 图像解码失败")));
    // A failed build must not leave a file behind.
    EXPECT_FALSE(QFile::exists(folders.temporary() + QStringLiteral("/tray_icon.ico")));

    // The fallback is not cached: the next update tries again and succeeds with a good icon.
    useIcon(builtInIcon());
    // There is no resetForTests() in between, so this success shows that the failure was not
    // remembered.
    EXPECT_EQ(awaitTask(tray().colorIcon()), folders.temporary() + QStringLiteral("/tray_icon.ico"));
}

TEST_F(TrayIconFilesTest, AnUnwritableTemporaryFolderFallsBackToo)
{
    StandardPaths::Overrides overrides;
    // The parent folder does not exist, so the icon decodes well but its file cannot be written.
    // The other folders are repeated from the fixture because the overrides are set as a whole.
    overrides.temporary = folders.root() + QStringLiteral("/missing/tmp");
    overrides.applicationSupport = folders.applicationSupport();
    overrides.home = folders.home();
    overrides.executableDir = binDir();
    StandardPaths::setOverrides(overrides);
    EXPECT_EQ(awaitTask(tray().colorIcon()), QStringLiteral("assets/images/icon/app_icon.png"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 生成 ICO 图标失败: ")));
    // A write failure ends like a decoding failure: the asset path for the colour icon, nothing
    // for the grey one.
    EXPECT_FALSE(awaitTask(tray().buildGrayIcon()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[TrayService] 生成灰度图标失败: ")));
}

TEST(TrayIconContainer, HeaderCarriesTheLengthAndOffset)
{
    // The bytes are no real PNG, which shows that the container wraps whatever it is given without
    // decoding it. The total is 22 + 1000 = 1022.
    const QByteArray png(1000, 'p');
    const QByteArray ico = TrayService::icoContainer(png);
    EXPECT_EQ(ico.size(), 1022);
    EXPECT_EQ(le32(ico, 14), 1000u);
    EXPECT_EQ(le32(ico, 18), 22u);
    EXPECT_EQ(ico.mid(22), png);
}

}  // namespace
