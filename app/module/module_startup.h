#pragma once

#include "ui/shell_enums.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QQmlApplicationEngine;

namespace app {

// The process-wide device class; unset until detectDeviceType has run.
std::optional<DeviceType>& currentDeviceType();
QCoro::Task<> detectDeviceType();

// The module's start-up: prepares the process-wide services in their fixed order, waiting for those that
// later steps depend on and only starting the others, then lets the root application appear. Every step
// has its own guard, so the user always gets a window.
class ModuleStartup {
public:
    struct Options {
        std::chrono::milliseconds watchdog = std::chrono::seconds(3);
        // Hands over start-up work that the first page does not need, to run once the first frame is on
        // the screen (the tray, the geodata, the region probes). Unset, that work starts in its place,
        // with the other background services (tests without a window).
        std::function<void(std::function<void()>)> afterFirstFrame;
    };

    // Runs once per process. The engine has loaded the root view with its window held back.
    static QCoro::Task<> run(QQmlApplicationEngine* engine, Options options);
    // Lets run() start once more, as in a new process (tests).
    static void allowRestartForTests();

    // The error hook: whether a report of the UI toolkit is dropped without output.
    static bool isIgnoredError(const QString& text);
};

}  // namespace app
