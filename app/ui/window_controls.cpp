/*
 * Passes the title bar's actions on to functions that the window's owner installs, and picks the
 * caption buttons' colours. Each action looks up its hook in one process-wide set and calls it
 * through run(), which skips an empty hook and swallows standard exceptions. The two colour
 * functions depend on their arguments alone.
 */
#include "ui/window_controls.h"

#include "log/log.h"

#include <QQmlEngine>

#include <exception>

namespace app {
namespace {

// A function-local static, built on first use, so setHooks() can be called at any point of
// start-up.
WindowControls::Hooks& hooks()
{
    static WindowControls::Hooks installed;
    return installed;
}

void run(const std::function<void()>& action)
{
    try {
        if (action)
            action();
    } catch (const std::exception&) {
    }
}

}  // namespace

WindowControls::WindowControls(QObject* parent)
    : QObject(parent)
{
}

void WindowControls::setHooks(Hooks installed)
{
    // Replaces the whole set: a hook left empty in the new one is no longer called.
    hooks() = std::move(installed);
}

WindowControls& WindowControls::instance()
{
    static auto* controls = new WindowControls();  // never freed
    return *controls;
}

WindowControls* WindowControls::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void WindowControls::startDragging()
{
    run(hooks().startDragging);
}

void WindowControls::minimize()
{
    run(hooks().minimize);
}

void WindowControls::hideToTray()
{
    run(hooks().hideToTray);
}

void WindowControls::toggleMaximize()
{
    run(hooks().toggleMaximize);
}

void WindowControls::titleBarMinimize()
{
    logLine(u"WindowsTitleBar", QStringLiteral("最小化按钮点击"));
    minimize();
}

void WindowControls::titleBarClose()
{
    logLine(u"WindowsTitleBar", QStringLiteral("关闭按钮点击"));
    hideToTray();
}

QColor WindowControls::captionBackground(bool hovering, bool dark, bool isClose)
{
    if (!hovering)
        return QColor(0, 0, 0, 0);
    // Checked before the theme, so a hovered close button is the same red in light and dark.
    if (isClose)
        return QColor::fromRgba(0xFFE81123);
    return dark ? QColor::fromRgbF(1, 1, 1, 0.10f) : QColor::fromRgbF(0, 0, 0, 0.05f);
}

QColor WindowControls::captionIcon(bool hovering, bool dark, bool isClose)
{
    // White on the red close button in both themes; the other hovered buttons are white only in
    // dark.
    if (hovering && (isClose || dark))
        return QColor::fromRgba(0xFFFFFFFF);
    if (hovering)
        return QColor::fromRgba(0xDD000000);
    return dark ? QColor::fromRgbF(1, 1, 1, 0.80f) : QColor::fromRgbF(0, 0, 0, 0.60f);
}

}  // namespace app
