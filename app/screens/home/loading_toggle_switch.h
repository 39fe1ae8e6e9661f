#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace app {

// The state of an on/off switch whose change runs asynchronous work: a tap runs the owner's action,
// `busy` holds while it runs (the view shrinks the switch into a spinner), and the switch then shows
// the value the action gave. A tap while busy only reaches the tap callback. The owner may set a new
// value from outside at any time (for instance when the service behind it changed).
class LoadingToggleSwitch : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoadingToggleSwitchModel)
    QML_UNCREATABLE("made by the page that owns the switch")
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using Action = std::function<QCoro::Task<bool>()>;

    explicit LoadingToggleSwitch(QObject* parent = nullptr);

    bool value() const { return _value; }
    bool busy() const { return _busy; }

    void setAction(Action action) { _action = std::move(action); }
    // Called with the value shown at every tap, before anything else.
    void setOnTap(std::function<void(bool)> onTap) { _onTap = std::move(onTap); }
    // Called with the new value once an action has finished.
    void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }
    // The owner's value; the switch shows it from now on.
    void setValue(bool value);

    // A tap on the switch; the action runs on its own.
    Q_INVOKABLE void tap();
    // The same, for callers that wait for the action's end.
    QCoro::Task<> run();

signals:
    void valueChanged();
    void busyChanged();

private:
    void setBusy(bool busy);

    bool _value = false;
    bool _busy = false;
    Action _action;
    std::function<void(bool)> _onTap;
    std::function<void(bool)> _onChanged;
};

}  // namespace app
