/*
 * Fills the about page with the application version, the state of the geolocation database and the
 * outcome of an update check. The methods run as coroutines on the page object, store what they
 * learn in its fields and announce it through the single changed signal. The page can be destroyed
 * during a wait, so each coroutine takes a QPointer beforehand and tests it before touching a
 * member again. The update check comes from hooks shared by the whole process, not from the page.
 */
#include "about_screen.h"

#include "log/log.h"
#include "platform/app_info.h"
#include "proxy/geodata_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QVariantMap>

#include <cmath>
#include <exception>

namespace app {

namespace {

struct UpdateHooks {
    AboutScreen::UpdateCheck check;
    AboutScreen::UpdateDialog dialog;
};

UpdateHooks& updateHooks()
{
    static UpdateHooks hooks;
    return hooks;
}

}  // namespace

void AboutScreen::setUpdateCheck(UpdateCheck check, UpdateDialog dialog)
{
    updateHooks() = {std::move(check), std::move(dialog)};
}

AboutScreen::AboutScreen(QObject* parent)
    : QObject(parent)
{
}

bool AboutScreen::canCheckForUpdate() const
{
    // The property is declared CONSTANT, so QML does not re-read it: hooks installed after a page
    // has bound to it leave that page's value unchanged.
    return static_cast<bool>(updateHooks().check);
}

void AboutScreen::start()
{
    if (_started)
        return;
    _started = true;
    loadAppInfo();
    loadGeodataStatus();  // runs on its own; it checks that the page still exists after the wait
}

void AboutScreen::loadAppInfo()
{
    try {
        const AppInfo& info = AppInfo::current();
        _version = info.version;
        _buildNumber = info.buildNumber;
        _appInfoState = 2;
    } catch (const std::exception& error) {
        logLine(u"AboutScreen", QStringLiteral("获取版本信息失败: ") + QString::fromUtf8(error.what()));
        _appInfoState = 1;
    }
    emit changed();
}

QCoro::Task<> AboutScreen::loadGeodataStatus()
{
    QPointer<AboutScreen> self(this);
    const QVariantMap info = co_await GeodataService::instance().fileInfo();
    if (!self)
        co_return;
    // A missing "mmdb" entry converts to an empty map, so "exists" reads false and the page shows
    // the not-found text.
    const QVariantMap mmdb = info.value(QStringLiteral("mmdb")).toMap();
    if (mmdb.value(QStringLiteral("exists")).toBool()) {
        _geodataStatus = QStringLiteral("更新时间: ") + mmdb.value(QStringLiteral("modifiedDisplay")).toString()
            + QStringLiteral("  大小: ") + mmdb.value(QStringLiteral("sizeDisplay")).toString();
    } else {
        _geodataStatus = QStringLiteral("未找到文件，点击下方按钮下载");
    }
    emit changed();
}

void AboutScreen::startGeodataUpdate()
{
    updateGeodata();
}

QCoro::Task<> AboutScreen::updateGeodata()
{
    if (_isUpdatingGeodata)
        co_return;
    QPointer<AboutScreen> self(this);
    // Set before the first wait, so a second call on this page returns at the guard above while
    // the download runs.
    _isUpdatingGeodata = true;
    _geodataStatus = QStringLiteral("正在下载...");
    emit changed();

    // The download goes on in the service when the page is closed; its progress then goes nowhere.
    std::exception_ptr failure;
    try {
        std::function<void(double)> progress = [self](double fraction) {
            if (!self)
                return;
            // Rounds to whole percent: a fraction of 0.456 becomes 45.6 and is shown as 46%.
            self->_geodataStatus = QStringLiteral("下载中: %1%").arg(std::lround(fraction * 100));
            emit self->changed();
        };
        // The task is made before it is awaited: no temporaries live across the wait.
        QCoro::Task<bool> download = GeodataService::instance().updateMmdb(std::move(progress));
        const bool updated = co_await std::move(download);
        if (self) {
            ToastService::instance().show(updated ? QStringLiteral("更新成功") : QStringLiteral("更新失败"));
            // Replaces the progress text with the file's actual state, whether or not the update
            // succeeded.
            co_await loadGeodataStatus();
        }
    } catch (...) {
        // Held back so that the busy flag is cleared below on failure too, before the error goes
        // on to the caller.
        failure = std::current_exception();
    }
    if (self) {
        _isUpdatingGeodata = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void AboutScreen::startUpdateCheck()
{
    if (_isCheckingUpdate || !canCheckForUpdate())
        return;
    checkForUpdate();
}

QCoro::Task<> AboutScreen::checkForUpdate()
{
    // A copy in the coroutine's frame keeps the callables alive across the waits, even if
    // setUpdateCheck replaces them meanwhile.
    const UpdateHooks hooks = updateHooks();
    if (!hooks.check)
        co_return;
    QPointer<AboutScreen> self(this);
    _isCheckingUpdate = true;
    _updateResult.reset();
    emit changed();

    std::optional<QString> result;
    try {
        result = co_await hooks.check();
    } catch (const std::exception& error) {
        logLine(u"AboutScreen", QStringLiteral("检查更新失败: ") + QString::fromUtf8(error.what()));
        if (self) {
            _isCheckingUpdate = false;
            emit changed();
            ToastService::instance().show(QStringLiteral("您的网络似乎有点问题，请稍后重试"));
        }
        co_return;
    }
    if (!self)
        co_return;
    _updateResult = result;
    _isCheckingUpdate = false;
    _hasCheckedUpdate = true;
    emit changed();
    if (!result) {
        ToastService::instance().show(QStringLiteral("当前已是最新版本"));
    } else if (hooks.dialog) {
        // Uses only local copies, and no member is touched afterwards, so the page may close while
        // the dialog is open.
        co_await hooks.dialog(*result);
    }
}

}  // namespace app
