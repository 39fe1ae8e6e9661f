// The two icon files of the tray, made at run time from the application icon: "tray_icon.ico" in
// colour and "tray_icon_gray.ico" grey and faded, each one 256 x 256 PNG inside an ICO container.

#include "shell/tray/tray_service.h"

#include "config/asset_bundle.h"
#include "log/log.h"
#include "platform/standard_paths.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <stdexcept>

namespace app {
namespace {

void log(const QString& message)
{
    logLine(u"TrayService", message);
}

// The asset's bytes: a file below the asset root, else the built-in resource of the same path.
QByteArray readIconAsset()
{
    const QString asset = QString::fromLatin1(TrayService::kIconAsset);
    QString path = AssetBundle::root() + QLatin1Char('/') + asset;
    if (!QFileInfo::exists(path))
        path = QStringLiteral(":/") + asset;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Unable to load asset: " + asset).toStdString());
    return file.readAll();
}

// Text for the log only. Alpha is tested first, so a grey picture with an alpha channel reports 4
// channels, not 1.
QString decodeText(const QImage& image)
{
    if (image.isNull())
        return QStringLiteral("null");
    const int channels = image.hasAlphaChannel() ? 4 : (image.isGrayscale() ? 1 : 3);
    return QStringLiteral("%1x%2, channels=%3").arg(image.width()).arg(image.height()).arg(channels);
}

QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        throw std::runtime_error("PNG 编码失败");
    return png;
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a reader never finds a
// half-written icon and a failure leaves the previous file as it was.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The result needs no check here: a failed write makes commit return false.
    file.write(bytes);
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace

QString TrayService::colorIconFilePath()
{
    return StandardPaths::temporary() + QStringLiteral("/tray_icon.ico");
}

QString TrayService::grayIconFilePath()
{
    return StandardPaths::temporary() + QStringLiteral("/tray_icon_gray.ico");
}

// Nearest-neighbour scaling to a square, without blending and without keeping the proportions. The
// source must not be null; both callers test that before they get here.
QImage TrayService::resizeToIconSize(const QImage& source)
{
    if (source.width() == kIconSize && source.height() == kIconSize)
        return source;
    // One 32-bit QRgb per pixel is what the pointer casts below rely on.
    const QImage from = source.convertToFormat(QImage::Format_ARGB32);
    QImage target(kIconSize, kIconSize, QImage::Format_ARGB32);
    // 64-bit, so that the products below cannot overflow int for a large picture.
    const qint64 width = from.width();
    const qint64 height = from.height();
    for (int y = 0; y < kIconSize; ++y) {
        // A source 512 high is read at every second row: y = 10 takes row 20, and y = 255 takes
        // row 510. The quotient stays below the height, so the last row is never passed.
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(int(y * height / kIconSize)));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < kIconSize; ++x)
            out[x] = in[x * width / kIconSize];
    }
    return target;
}

// The source keeps its pixels, since scanLine detaches the copy before the first write. ARGB32
// stores colours not multiplied by alpha, so they can be weighted directly.
QImage TrayService::grayAndFaded(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            // Weighted by how bright each colour looks: (200, 100, 50) gives 59.8 + 58.7 + 5.7 =
            // 124.2, so 124 in all three channels.
            const int luminance =
                qBound(0, int(std::lround(0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel))), 255);
            // Opaque 255 becomes 153, and fully transparent pixels stay at 0.
            const int alpha = qBound(0, int(std::lround(qAlpha(pixel) * 0.6)), 255);
            line[x] = qRgba(luminance, luminance, luminance, alpha);
        }
    }
    return image;
}

// Puts a 6-byte header and one 16-byte directory entry, 22 bytes in all, before the PNG. The entry
// describes a 256 x 256 picture whatever it is given, so the PNG must have that size.
QByteArray TrayService::icoContainer(const QByteArray& png)
{
    QByteArray ico(22, '\0');
    auto* data = reinterpret_cast<uchar*>(ico.data());
    qToLittleEndian<quint16>(0, data + 0);   // reserved
    qToLittleEndian<quint16>(1, data + 2);   // icon
    qToLittleEndian<quint16>(1, data + 4);   // one image
    // A byte cannot hold 256; the ICO format writes it as 0.
    data[6] = 0;                             // width 256
    data[7] = 0;                             // height 256
    data[8] = 0;                             // no palette
    data[9] = 0;                             // reserved
    qToLittleEndian<quint16>(1, data + 10);  // colour planes
    qToLittleEndian<quint16>(32, data + 12); // bits per pixel
    // Length and start of the PNG, the two values readPngInIco in the tray host reads back. A PNG
    // of 10000 bytes starts at 22 and ends the file at 10022.
    qToLittleEndian<quint32>(quint32(png.size()), data + 14);
    qToLittleEndian<quint32>(22, data + 18);
    return ico + png;
}

// Nothing is awaited inside, so reading, scaling and writing all run on the calling thread.
// Failures are logged and come back as nullopt, which lets colorIcon fall back.
QCoro::Task<std::optional<QString>> TrayService::buildColorIcon()
{
    log(QStringLiteral("🎨 开始生成 Windows ICO 图标..."));
    try {
        const QByteArray bytes = readIconAsset();
        log(QStringLiteral("📦 原始 PNG 数据大小: %1 bytes").arg(bytes.size()));
        const QImage image = QImage::fromData(bytes);
        log(QStringLiteral("🖼️ 解码结果: ") + decodeText(image));
        // Undecodable data gives a null image and no exception, so it needs its own exit.
        if (image.isNull())
            co_return std::nullopt;
        const QByteArray png = encodePng(resizeToIconSize(image));
        const QString path = colorIconFilePath();
        writeFile(path, icoContainer(png));
        log(QStringLiteral("生成 Windows ICO 图标: ") + path);
        co_return path;
    } catch (const std::exception& error) {
        log(QStringLiteral("生成 ICO 图标失败: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

// The cached path counts only while its file exists, because temporary folders can be emptied
// during a run.
QCoro::Task<QString> TrayService::colorIcon()
{
    // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the cache.
    if (_colorIconPath && QFileInfo::exists(*_colorIconPath))
        co_return QString(*_colorIconPath);
    const std::optional<QString> built = co_await buildColorIcon();
    if (built) {
        // Only a success is remembered; after a failure the next call builds again.
        _colorIconPath = built;
        co_return *built;
    }
    log(QStringLiteral("⚠️ ICO 生成失败，使用原始 PNG"));
    // A relative path, which QtTrayHost::resolveIconPath looks up in the same two places as
    // readIconAsset.
    co_return QString::fromLatin1(kIconAsset);
}

// Stricter than colorIcon about its cache: an empty file is built again too.
QCoro::Task<std::optional<QString>> TrayService::buildGrayIcon()
{
    if (_grayIconPath) {
        const QFileInfo cached(*_grayIconPath);
        if (cached.exists() && cached.size() > 0)
            co_return QString(*_grayIconPath);  // a copy (see colorIcon)
    }
    // Cleared first, so that a failed build leaves no path to an unusable file.
    _grayIconPath.reset();
    log(QStringLiteral("生成灰度图标..."));
    try {
        const QImage image = QImage::fromData(readIconAsset());
        if (image.isNull()) {
            log(QStringLiteral("图像解码失败"));
            co_return std::nullopt;
        }
        // Greying before scaling gives the same pixels as the reverse order, since
        // resizeToIconSize only picks pixels and never mixes them.
        const QByteArray png = encodePng(resizeToIconSize(grayAndFaded(image)));
        const QString path = grayIconFilePath();
        writeFile(path, icoContainer(png));
        // Set only after writeFile has succeeded, so the path names a complete file.
        _grayIconPath = path;
        log(QStringLiteral("灰度图标生成完成: ") + path);
        co_return path;
    } catch (const std::exception& error) {
        log(QStringLiteral("生成灰度图标失败: ") + QString::fromUtf8(error.what()));
    }
    // There is no fallback to the original picture here; the caller must handle having no grey
    // icon.
    co_return std::nullopt;
}

}  // namespace app
