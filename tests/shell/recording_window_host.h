/*
 * Replaces a real window with a log: showing, hiding, focusing and similar commands append their
 * name to one ordered list, which a test can compare or clear. Setters such as the title leave no
 * entry, the readiness wait finishes at once, and the minimised and maximised queries answer false
 * whatever was called before. A flag is written as a digit, so skipping the taskbar gives
 * "setSkipTaskbar:1".
 */
#pragma once

#include "shell/window/window_host.h"

#include <QStringList>

namespace app::test {

// A window that records what is asked of it: showing, hiding, focus, restoring, minimising, the
// taskbar entry and dragging.
class RecordingWindowHost final : public WindowHost {
public:
    QStringList calls;

    void ensureInitialized() override {}
    QCoro::Task<> waitUntilReadyToShow(WindowOptions) override { co_return; }
    void setResizable(bool) override {}
    void setTitle(const QString&) override {}
    void setPreventClose(bool) override {}
    void show() override { calls << QStringLiteral("show"); }
    void hide() override { calls << QStringLiteral("hide"); }
    void focus() override { calls << QStringLiteral("focus"); }
    void setSkipTaskbar(bool skip) override { calls << QStringLiteral("setSkipTaskbar:%1").arg(skip); }
    bool isMinimized() const override { return false; }
    void restore() override { calls << QStringLiteral("restore"); }
    void minimize() override { calls << QStringLiteral("minimize"); }
    bool isMaximized() const override { return false; }
    void maximize() override {}
    void unmaximize() override {}
    void startDragging() override { calls << QStringLiteral("startDragging"); }
};

}  // namespace app::test
