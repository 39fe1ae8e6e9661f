/*
 * Drives a QWindow that is attached from outside and watches its events through an event filter.
 * Operations reach the window through require(), which throws when none is attached or when it has
 * been destroyed, as the QPointer then reads null. waitUntilReadyToShow instead suspends until
 * attach() announces a window, and then shapes it without showing a hidden one. Close and focus
 * events leave as the signals of WindowHost.
 */
#include "shell/window/window_host.h"

#include <QCoroSignal>
#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

namespace app {

QtWindowHost::QtWindowHost(QObject* parent)
    : WindowHost(parent)
{
}

void QtWindowHost::attach(QWindow* window)
{
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (window) {
        window->installEventFilter(this);
        // Emitted after _window is set, because a waiting waitUntilReadyToShow calls require()
        // when it resumes.
        emit attached();
    }
}

QWindow& QtWindowHost::require() const
{
    if (!_window)
        throw std::runtime_error("没有主窗口");
    return *_window;
}

QCoro::Task<> QtWindowHost::waitUntilReadyToShow(WindowOptions options)
{
    if (!_window)
        co_await qCoro(this, &QtWindowHost::attached);
    QWindow& window = require();
    if (options.hiddenTitleBar)
        setFlag(Qt::FramelessWindowHint, true);
    // Cleared before the resize: a maximised, minimised or full-screen window would not take the
    // size as its visible one.
    window.setWindowStates(window.windowStates() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    window.resize(options.size);
    window.setMinimumSize(options.minimumSize);
    window.setMaximumSize(options.maximumSize);
    if (options.center) {
        if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // With a 400 x 700 window and a free area of 1920 x 1040 at the origin, the centre is
            // (959, 519) and the top left corner becomes (759, 169). The free area leaves out the
            // taskbar.
            window.setPosition(area.center() - QPoint(options.size.width() / 2, options.size.height() / 2));
        }
    }
    if (auto* quick = qobject_cast<QQuickWindow*>(&window))
        quick->setColor(options.backgroundColor);
    setSkipTaskbar(options.skipTaskbar);
    if (!options.title.isEmpty())
        window.setTitle(options.title);
}

void QtWindowHost::setResizable(bool resizable)
{
    QWindow& window = require();
    if (!resizable) {
        // Equal limits pin the window to the size it has now, so the wanted size must be set
        // before this call.
        window.setMinimumSize(window.size());
        window.setMaximumSize(window.size());
    } else {
        window.setMinimumSize(QSize());
        // 16777215 is the largest size Qt allows for a window, which amounts to no limit.
        window.setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
    }
}

void QtWindowHost::setTitle(const QString& title)
{
    require().setTitle(title);
}

void QtWindowHost::show()
{
    QWindow& window = require();
    if (window.windowStates() & Qt::WindowMinimized)
        restore();
    window.show();
    window.raise();
    window.requestActivate();
}

void QtWindowHost::hide()
{
    require().hide();
}

void QtWindowHost::focus()
{
    QWindow& window = require();
    window.raise();
    window.requestActivate();
}

void QtWindowHost::setFlag(Qt::WindowType flag, bool on)
{
    QWindow& window = require();
    // An unchanged flag is left alone, so repeated calls do not re-create the window.
    if (window.flags().testFlag(flag) == on)
        return;
    // Changing the flags of a shown window re-creates it hidden on some platforms: show it again.
    const bool wasVisible = window.isVisible();
    window.setFlag(flag, on);
    if (wasVisible && !window.isVisible())
        window.show();
}

void QtWindowHost::setSkipTaskbar(bool skip)
{
    // A tool window has no taskbar button.
    setFlag(Qt::Tool, skip);
}

bool QtWindowHost::isMinimized() const
{
    return require().windowStates().testFlag(Qt::WindowMinimized);
}

void QtWindowHost::restore()
{
    QWindow& window = require();
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
}

void QtWindowHost::minimize()
{
    require().showMinimized();
}

bool QtWindowHost::isMaximized() const
{
    return require().windowStates().testFlag(Qt::WindowMaximized);
}

void QtWindowHost::maximize()
{
    require().showMaximized();
}

void QtWindowHost::unmaximize()
{
    require().showNormal();
}

void QtWindowHost::startDragging()
{
    require().startSystemMove();
}

bool QtWindowHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window) {
        if (event->type() == QEvent::Close && _preventClose) {
            // Ignoring the event and returning true keeps the window open; what happens next is up
            // to the receivers of closeRequested. A focus event is only reported and still reaches
            // the window.
            event->ignore();
            emit closeRequested();
            return true;
        }
        if (event->type() == QEvent::FocusIn)
            emit focused();
    }
    return WindowHost::eventFilter(watched, event);
}

}  // namespace app
