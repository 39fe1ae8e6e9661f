/*
 * Passes a text to the installed handler or, when there is none, copies it to the clipboard and
 * shows a toast.
 */
#include "ui/share_sheet.h"

#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app {

namespace {

ShareSheet::Handler& handler()
{
    // Made on first use, so static initialization order does not matter.
    static ShareSheet::Handler current;
    return current;
}

void desktopShare(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    ToastService::instance().show(ShareSheet::copiedText());
}

}  // namespace

void ShareSheet::share(const QString& text)
{
    if (handler())
        handler()(text);
    else
        desktopShare(text);
}

void ShareSheet::setHandler(Handler next)
{
    handler() = std::move(next);
}

}  // namespace app
