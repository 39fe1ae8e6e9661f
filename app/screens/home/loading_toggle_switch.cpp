#include "loading_toggle_switch.h"

#include "log/log.h"

#include <QPointer>

#include <exception>

namespace app {

LoadingToggleSwitch::LoadingToggleSwitch(QObject* parent)
    : QObject(parent)
{
}

void LoadingToggleSwitch::setValue(bool value)
{
    if (_value == value)
        return;
    _value = value;
    emit valueChanged();
}

void LoadingToggleSwitch::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit busyChanged();
}

void LoadingToggleSwitch::tap()
{
    run();  // runs on its own; the switch shows its spinner until the action ends
}

QCoro::Task<> LoadingToggleSwitch::run()
{
    QPointer<LoadingToggleSwitch> self(this);
    if (_onTap)
        _onTap(_value);
    if (_busy || !_action)
        co_return;
    setBusy(true);
    try {
        const bool result = co_await _action();
        if (!self)
            co_return;
        setValue(result);
        if (_onChanged)
            _onChanged(result);
    } catch (const std::exception& error) {
        // The owner did not handle it: only the log hears of it, and the switch keeps its value.
        logLine(u"LoadingToggleSwitch", QStringLiteral("未处理的异常: ") + QString::fromUtf8(error.what()));
    }
    if (self)
        setBusy(false);
}

}  // namespace app
