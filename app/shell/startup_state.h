#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace app {

// What the root view needs to know about the start-up: whether the first frame may be drawn (the window
// stays hidden until then) and whether the state holders are ready for the root application.
class StartupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool frameReleased READ frameReleased NOTIFY frameReleasedChanged)
    Q_PROPERTY(bool uiReady READ uiReady NOTIFY uiReadyChanged)

public:
    static StartupState& instance();
    static StartupState* create(QQmlEngine*, QJSEngine*);

    bool frameReleased() const { return _frameReleased; }
    bool uiReady() const { return _uiReady; }

    // Gives whether this call released it (false when it already was).
    bool releaseFrame();
    void setUiReady();
    // Back to the state before the start-up, telling no one (tests).
    void resetForTests()
    {
        _frameReleased = false;
        _uiReady = false;
    }

signals:
    void frameReleasedChanged();
    void uiReadyChanged();

private:
    StartupState() = default;
    bool _frameReleased = false;
    bool _uiReady = false;
};

}  // namespace app
