#pragma once

#include "config/update_check_result.h"
#include "ui/shell_enums.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// The first page of the module. After a fixed wait it decides from the stored credentials alone
// (no network) whether the user goes to the main frame or to the login page, and shows that route as
// the only page. Its view shows a spinner until then.
//
// It also starts the shell's two start-up checks: the update check, whose dialog it shows after the
// next frame, and after its first frame the clock check. Their dialogs may come over the loading page
// or over the page the gate put in its place; once another page replaces that one (a login, a logout,
// a return to "/"), a check that finishes shows nothing.
class AuthChecker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AuthCheckerModel)
    // The login check is still waiting.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    // How long the gate waits before it looks at the credentials.
    static constexpr std::chrono::milliseconds kWait{2000};

    // The shell's start-up checks; the module installs them once (unset ones do not run).
    struct StartupChecks {
        std::function<QCoro::Task<std::optional<UpdateCheckResult>>()> checkForUpdate;
        // Shows the update dialog over the given page; its answer is not used here.
        std::function<QCoro::Task<bool>(QObject* context, UpdateCheckResult result)> showUpdateDialog;
        std::function<QCoro::Task<>(QObject* context)> checkClock;
    };
    static void setStartupChecks(StartupChecks checks);

    explicit AuthChecker(QObject* parent = nullptr);
    ~AuthChecker() override;

    // Starts the login check and the start-up checks once (the view calls it when it is created, with
    // its window, whose frames time the dialogs); later calls do nothing.
    Q_INVOKABLE void start(QObject* window = nullptr);

    bool loading() const { return !_result.has_value(); }
    // The answer of the login check, once it has finished (false also for a failed check).
    std::optional<bool> result() const { return _result; }

    // Waits, then answers whether a login is stored.
    QCoro::Task<bool> checkAuthState();
    // The update check; shows its dialog after the next frame, at most once per gate, while the gate
    // (or the page it put in its place) is still shown.
    QCoro::Task<> checkForUpdateOnStart();

    // What the start-up dialogs are shown over: alive while the gate, or the page the gate put in its
    // place, is still the root page.
    QObject* context() const;

    // The device class, detected once per process.
    static DeviceType deviceType();

signals:
    void changed();

private:
    struct Place;

    QCoro::Task<> run();
    void logBuild(const QString& connectionState) const;

    bool _started = false;
    std::optional<bool> _result;
    bool _failed = false;
    std::shared_ptr<Place> _place;
};

}  // namespace app
