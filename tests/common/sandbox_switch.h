#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace app::test {

// Sets the web engine's sandbox switches for one scope (QTWEBENGINE_DISABLE_SANDBOX, which the test
// runs set, and QTWEBENGINE_CHROMIUM_FLAGS) and puts the previous ones back after it.
class ScopedSandboxSwitches {
public:
    // Empty optionals unset the variable.
    ScopedSandboxSwitches(std::optional<QByteArray> disableSandbox, std::optional<QByteArray> chromiumFlags)
        : _disable(saved("QTWEBENGINE_DISABLE_SANDBOX")), _flags(saved("QTWEBENGINE_CHROMIUM_FLAGS"))
    {
        apply("QTWEBENGINE_DISABLE_SANDBOX", disableSandbox);
        apply("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags);
    }
    ~ScopedSandboxSwitches()
    {
        apply("QTWEBENGINE_DISABLE_SANDBOX", _disable);
        apply("QTWEBENGINE_CHROMIUM_FLAGS", _flags);
    }
    ScopedSandboxSwitches(const ScopedSandboxSwitches&) = delete;
    ScopedSandboxSwitches& operator=(const ScopedSandboxSwitches&) = delete;

    // Whether this process runs as root, where the engine's sandbox cannot run.
    static bool runsAsRoot()
    {
#ifdef Q_OS_LINUX
        return ::geteuid() == 0;
#else
        return false;
#endif
    }

private:
    static std::optional<QByteArray> saved(const char* name)
    {
        if (!qEnvironmentVariableIsSet(name))
            return std::nullopt;
        return qgetenv(name);
    }
    static void apply(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    std::optional<QByteArray> _disable;
    std::optional<QByteArray> _flags;
};

}  // namespace app::test
