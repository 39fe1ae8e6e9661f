#pragma once

#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QUrl>

class QQmlEngine;
class QQmlNetworkAccessManagerFactory;

namespace app {

class RemotePictureLoader;

// The pictures from the web that QML shows (notice pictures, card-shop covers, chat attachments, the
// picture preview), each decoded at most at the size it is drawn and all of them within the picture
// budget (PictureBudget). An Image reaches it through the address that `address` gives, which the
// shared RemoteImage component sets: "image://remote/<fit|cover>/<the web address in base64url>".
//
// The picture is fetched through the engine's bounded network managers (QmlNetworkFactory), at most
// kConcurrentDownloads at a time; its header is read and the picture decoded on one thread beside the
// GUI thread, one picture after another. The size it is decoded at comes from the Image's sourceSize
// (in device pixels: Qt multiplies it by the screen's pixel ratio): large enough to fit inside it, or
// to cover it for a picture that fills its box, never larger than the picture and never larger than
// the largest screen. Without a sourceSize the picture fits inside the screen. Its share of the budget
// is taken before the decoding (what the decoding itself needs, then what the picture keeps) and given
// back when the engine lets the picture go; a picture that finds the budget spent waits, showing its
// placeholder, until enough comes back.
class RemoteImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr int kConcurrentDownloads = 6;

    // `factory` makes the network manager of the pictures; it outlives the provider.
    RemoteImageProvider(QQmlNetworkAccessManagerFactory* factory, QQmlEngine* engine);
    ~RemoteImageProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The address through which an Image shows `source`, to fit inside the Image's sourceSize or to
    // cover it: through this provider, but a data: address (the module's own pictures) as it is.
    static QUrl address(const QUrl& source, bool cover);
    // The size a picture of `original` pixels is decoded at for a request of `requested` device pixels
    // (a side of 0 or less: not given) on screens at most `screen` large.
    static QSize decodedSize(QSize original, QSize requested, bool cover, QSize screen);

private:
    RemotePictureLoader* _loader = nullptr;  // lives on the GUI thread
};

}  // namespace app
