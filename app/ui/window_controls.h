#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace app {

// What the module's own title bar, window chrome and page headers do to the window, and the colours of
// their caption buttons. The window itself belongs to the shell, which sets the hooks once at
// start-up; without them the buttons do nothing. A failing window operation ends only that action.
class WindowControls : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // What the window does for each control.
    struct Hooks {
        std::function<void()> startDragging;
        std::function<void()> minimize;
        // Hides the window and removes its taskbar button (the process keeps running in the tray).
        std::function<void()> hideToTray;
        // Maximises, or restores a maximised window.
        std::function<void()> toggleMaximize;
    };
    static void setHooks(Hooks hooks);

    static WindowControls* create(QQmlEngine*, QJSEngine*);
    static WindowControls& instance();

    Q_INVOKABLE void startDragging();
    Q_INVOKABLE void minimize();
    // Hides the window and removes its taskbar button (the process keeps running in the tray).
    Q_INVOKABLE void hideToTray();
    // A double click on the title bar: maximises, or restores a maximised window.
    Q_INVOKABLE void toggleMaximize();
    // The title bar's buttons, which also log.
    Q_INVOKABLE void titleBarMinimize();
    Q_INVOKABLE void titleBarClose();

    // Colours of a caption button by its state.
    Q_INVOKABLE static QColor captionBackground(bool hovering, bool dark, bool isClose);
    Q_INVOKABLE static QColor captionIcon(bool hovering, bool dark, bool isClose);

private:
    explicit WindowControls(QObject* parent = nullptr);
};

}  // namespace app
