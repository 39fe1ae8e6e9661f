#include "state/theme_picker.h"

#include "state/theme_provider.h"
#include "state/vemra_theme.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"

#include <QTimer>
#include <QVariantMap>

namespace app {

namespace {

QVariantMap pageProperties(const QColor& initial)
{
    return QVariantMap{{QStringLiteral("initialColor"), initial}};
}

}  // namespace

ThemePicker::ThemePicker(QObject* parent)
    : QObject(parent)
{
}

QColor ThemePicker::initialCustomColor()
{
    if (const auto& own = ThemeProvider::instance().customColor())
        return *own;
    return VemraTheme::primary();  // the primary in force, which falls back to FF4ADE80
}

void ThemePicker::openCustomColorPage()
{
    // Starts after the tap has returned: closing the sheet takes this picker with it. Not awaited: it
    // ends when the page closes.
    QTimer::singleShot(0, [sheetId = _dialogId] { pickCustomColor(sheetId); });
}

QCoro::Task<> ThemePicker::pickCustomColor(int sheetId)
{
    DialogService& dialogs = DialogService::instance();
    const DialogRequest sheet = dialogs.request(sheetId);
    const QColor initial = initialCustomColor();
    dialogs.answer(sheetId, QVariant());
    PageRoute page{colorPage, pageProperties(initial)};
    const QVariant result = co_await NavigationService::instance().push(std::move(page));
    const QColor chosen = result.value<QColor>();
    if (result.isValid() && chosen.isValid()) {
        ThemeProvider::instance().selectCustomColor(chosen);
        co_return;
    }
    if (!sheet.content.isEmpty())
        dialogs.open(sheet);  // not awaited: the sheet answers nobody
}

void ThemePicker::close()
{
    DialogService::instance().answer(_dialogId, QVariant());
}

}  // namespace app
