/*
 * Holds the one toast and the one snack bar on show, and tells QML through changed() when either
 * appears or goes. The toast's show functions all end in present(), which records the message,
 * arms a timer unless it is loading, and hands back an id; the timeout comes back through
 * dismiss(). Both services are process-wide singletons that QML and C++ share.
 */
#include "ui/toast_service.h"

#include "platform/clock.h"

#include <QQmlEngine>

namespace app {
namespace {

constexpr int kHistoryLimit = 100;

}  // namespace

ToastService::ToastService(QObject* parent)
    : QObject(parent)
{
}

ToastService& ToastService::instance()
{
    static auto* service = new ToastService();  // never freed
    return *service;
}

ToastService* ToastService::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would own the object create() returns and delete it on its own
    // shutdown.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

int ToastService::show(const QString& text)
{
    return present(Plain, text);
}

int ToastService::show(const QString& text, std::chrono::milliseconds duration)
{
    return present(Plain, text, duration);
}

int ToastService::showSuccess(const QString& text)
{
    return present(Success, text);
}

int ToastService::showLoading(const QString& text)
{
    return present(Loading, text);
}

int ToastService::present(Kind kind, const QString& text, std::chrono::milliseconds duration)
{
    // The previous toast's timer goes first, so a loading toast that follows a plain one has no
    // timeout left running.
    _timer.reset();
    _currentId = _nextId++;
    _kind = kind;
    _text = text;
    _history.append({kind, text});
    if (_history.size() > kHistoryLimit)
        _history.removeFirst();
    if (kind != Loading) {
        // The timer goes through the process clock, so that tests can move time by hand.
        _timer = Clock::instance().createTimer();
        // Captured by value, so this timeout can only dismiss the toast it was started for.
        const int id = _currentId;
        connect(_timer.get(), &ClockTimer::timeout, this, [this, id] { dismiss(id); });
        _timer->start(duration, true);
    }
    emit changed();
    return _currentId;
}

void ToastService::dismiss(int id)
{
    // With toast 6 on show, dismiss(5) does nothing, so the holder of an old id cannot remove its
    // successor.
    if (_currentId == 0 || (id != 0 && id != _currentId))
        return;
    _currentId = 0;
    _text.clear();
    // Null after a loading toast. It is stopped, not destroyed, since this may run inside the
    // timer's own signal.
    if (_timer)
        _timer->stop();
    emit changed();
}

bool ToastService::hasShown(const QString& text) const
{
    for (const Record& record : _history) {
        if (record.text == text)
            return true;
    }
    return false;
}

void ToastService::reset()
{
    dismiss();
    _history.clear();
}

SnackBarService::SnackBarService(QObject* parent)
    : QObject(parent)
{
}

SnackBarService& SnackBarService::instance()
{
    static auto* service = new SnackBarService();  // never freed
    return *service;
}

SnackBarService* SnackBarService::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void SnackBarService::show(const QString& text)
{
    show(text, QColor(kDefaultBackground));
}

void SnackBarService::show(const QString& text, const QColor& background)
{
    _visible = true;
    _text = text;
    _background = background.isValid() ? background : QColor(kDefaultBackground);
    _history.append(text);
    if (_history.size() > kHistoryLimit)
        _history.removeFirst();
    // Replacing the timer destroys the earlier one, so each new bar gets its full 4 s.
    _timer = Clock::instance().createTimer();
    connect(_timer.get(), &ClockTimer::timeout, this, &SnackBarService::dismiss);
    _timer->start(kShowTime, true);
    emit changed();
}

void SnackBarService::dismiss()
{
    if (!_visible)
        return;
    _visible = false;
    if (_timer)
        _timer->stop();
    emit changed();
}

void SnackBarService::reset()
{
    dismiss();
    _background = QColor(kDefaultBackground);
    _history.clear();
}

}  // namespace app
