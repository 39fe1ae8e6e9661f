#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace app {

// What the shared RemoteImage component asks of C++: the address through which its Image shows a
// picture (RemoteImageProvider::address). Holds no state.
class RemoteImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RemoteImages(QObject* parent = nullptr);

    // `fillMode` is the Image's: a picture that fills its box (Stretch, PreserveAspectCrop) is decoded to
    // cover the box, any other to fit inside it.
    Q_INVOKABLE QUrl address(const QUrl& source, int fillMode) const;
};

}  // namespace app
