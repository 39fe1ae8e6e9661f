/*
 * Turns an Image's fill mode into the provider's choice between cover and fit: 0 and 2 give cover,
 * any other number gives fit.
 */
#include "ui/remote_images.h"

#include "ui/remote_image_provider.h"

namespace app {

namespace {

// QQuickImage::FillMode
constexpr int kStretch = 0;
constexpr int kPreserveAspectCrop = 2;

}  // namespace

RemoteImages::RemoteImages(QObject* parent)
    : QObject(parent)
{
}

QUrl RemoteImages::address(const QUrl& source, int fillMode) const
{
    return RemoteImageProvider::address(source, fillMode == kStretch || fillMode == kPreserveAspectCrop);
}

}  // namespace app
