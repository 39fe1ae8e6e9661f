#include "shell/update/update_dialog.h"

#include "shell/update/update_manager.h"
#include "ui/dialog_service.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

std::function<void(int)>& exitFunction()
{
    // Ends the process at once: nothing else runs, the system proxy and the core stay as they are.
    static std::function<void(int)> function = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return function;
}

}  // namespace

UpdateDialog::UpdateDialog(UpdateCheckResult result, QObject* parent)
    : QObject(parent)
    , _result(std::move(result))
{
}

void UpdateDialog::setExitFunction(std::function<void(int)> exit)
{
    exitFunction() = std::move(exit);
}

QString UpdateDialog::stateName() const
{
    switch (_state) {
    case UpdateState::info:
        return QStringLiteral("info");
    case UpdateState::downloading:
        return QStringLiteral("downloading");
    case UpdateState::downloaded:
        return QStringLiteral("downloaded");
    case UpdateState::readyToInstall:
        return QStringLiteral("readyToInstall");
    case UpdateState::installing:
        return QStringLiteral("installing");
    case UpdateState::error:
        return QStringLiteral("error");
    }
    return QString();
}

QString UpdateDialog::titleFor(UpdateState state, bool mandatory)
{
    switch (state) {
    case UpdateState::info:
        return mandatory ? QStringLiteral("重要更新") : QStringLiteral("发现新版本");
    case UpdateState::downloading:
        return QStringLiteral("正在下载");
    case UpdateState::downloaded:
    case UpdateState::installing:
        return QStringLiteral("正在安装");
    case UpdateState::readyToInstall:
        return QStringLiteral("下载完成");
    case UpdateState::error:
        return QStringLiteral("更新失败");
    }
    return QString();
}

QString UpdateDialog::downloadedText() const
{
    const QString path = _downloadedPath.value_or(QString());
    return QStringLiteral("已下载 ") + path.section(QLatin1Char('/'), -1);
}

bool UpdateDialog::canCloseIn(UpdateState state, bool mandatory)
{
    if (mandatory)
        return state == UpdateState::error;
    return state == UpdateState::info || state == UpdateState::error;
}

QStringList UpdateDialog::releaseNoteLines(const QString& notes)
{
    QStringList lines;
    for (const QString& line : notes.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        lines << trimmed;
        if (lines.size() == 5)
            break;
    }
    return lines;
}

QString UpdateDialog::percentText(double progress)
{
    // A tiny allowance keeps 0.29 at 29 despite its binary form; the fraction is still cut off.
    const double percent = std::floor(std::clamp(progress, 0.0, 1.0) * 100.0 + 1e-9);
    return QString::number(static_cast<int>(percent)) + QLatin1Char('%');
}

void UpdateDialog::setDialogId(int id)
{
    _dialogId = id;
}

void UpdateDialog::setState(UpdateState state)
{
    _state = state;
    if (_dialogId != 0 && !_closed)
        DialogService::instance().setDismissible(_dialogId, barrierDismissible());
    emit changed();
}

void UpdateDialog::close(bool answer)
{
    if (_closed)
        return;
    _closed = true;
    emit closed(answer);
    if (_dialogId != 0)
        DialogService::instance().answer(_dialogId, answer);
}

void UpdateDialog::later()
{
    // "稍后" exists only where the dialog may close; "取消" in `error`; "稍后安装" once downloaded.
    if (canClose() || _state == UpdateState::readyToInstall)
        close(false);
}

void UpdateDialog::back()
{
    if (canClose())
        close(false);
}

void UpdateDialog::update()
{
    if (_state == UpdateState::info || _state == UpdateState::error)
        startDownload();  // runs on its own; it checks that the dialog still exists after the download
}

void UpdateDialog::reveal()
{
    if (_state == UpdateState::readyToInstall && _downloadedPath)
        UpdateManager::instance().revealInFolder(*_downloadedPath);  // not awaited: the result is not shown
}

void UpdateDialog::install()
{
    if (_state == UpdateState::readyToInstall)
        installAndExit();  // ends the process
}

QCoro::Task<> UpdateDialog::startDownload()
{
    const QPointer<UpdateDialog> self(this);
    _progress = 0;
    setState(UpdateState::downloading);
    // Named before the await: temporaries inside a co_await expression are best avoided.
    UpdateManager::ProgressCallback onProgress = [self](double fraction) {
        if (self && self->_state == UpdateState::downloading) {
            self->_progress = fraction;
            emit self->changed();
        }
    };
    UpdateCheckResult result = _result;
    const std::optional<QString> path =
        co_await UpdateManager::instance().download(std::move(result), std::move(onProgress));
    if (!self)
        co_return;
    if (!path) {
        _errorMessage = QStringLiteral("下载失败，请重试");
        setState(UpdateState::error);
        co_return;
    }
    _downloadedPath = *path;
    _state = UpdateState::downloaded;
    // Ready at once, before the dialog is drawn again.
    setState(UpdateState::readyToInstall);
}

QCoro::Task<> UpdateDialog::installAndExit()
{
    if (!_downloadedPath || _closed)
        co_return;
    _closed = true;  // nothing else happens in this dialog
    QString path = *_downloadedPath;
    co_await UpdateManager::instance().install(std::move(path));
    exitFunction()(0);  // whatever the result
}

QCoro::Task<bool> UpdateDialog::show(QObject* context, UpdateCheckResult result)
{
    const QPointer<QObject> page(context);
    if (!page)
        co_return false;
    QPointer<UpdateDialog> dialog = new UpdateDialog(std::move(result));

    DialogRequest request;
    request.content = QUrl(viewUrl);
    request.dismissible = dialog->barrierDismissible();
    request.properties = {{QStringLiteral("dialog"), QVariant::fromValue<QObject*>(dialog.data())}};

    DialogService& service = DialogService::instance();
    int id = 0;
    const QMetaObject::Connection watch = QObject::connect(&service, &DialogService::opened, dialog.data(), [&id](int opened) {
        if (id == 0)
            id = opened;
    });
    QCoro::Task<QVariant> answer = service.open(std::move(request));  // starts at once: opened() has come
    QObject::disconnect(watch);
    dialog->setDialogId(id);

    const QVariant value = co_await std::move(answer);
    if (dialog)
        dialog->deleteLater();
    co_return value.typeId() == QMetaType::Bool && value.toBool();
}

QCoro::Task<bool> showUpdateDialog(QObject* context, UpdateCheckResult result)
{
    return UpdateDialog::show(context, std::move(result));
}

}  // namespace app
