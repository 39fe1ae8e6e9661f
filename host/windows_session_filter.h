#pragma once

// Windows only: the host's look at the native messages of the module's windows.

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <functional>
#include <set>

namespace host {

// Runs the session-end clean-up on WM_QUERYENDSESSION (answering 1) and on WM_ENDSESSION with
// wParam 1, and gives every top-level window the program's icon (its class too) and the title bar of
// the Windows app theme (again on WM_DWMCOLORIZATIONCOLORCHANGED).
class WindowsSessionFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowsSessionFilter(std::function<void()> cleanup);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> _cleanup;
    std::set<void*> _themed;
};

}  // namespace host
