#include "shell/update/update_dialog.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/url_launcher.h"
#include "shell/update/update_manager.h"
#include "ui/dialog_service.h"
#include "ui/rich_text_limit.h"

#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// A release-note line is plain text; a longer one is cut.
constexpr qsizetype kMaxNoteLineChars = 500;

std::function<void(int)>& exitFunction()
{
    // Ends the process at once: nothing else runs, the system proxy and the core stay as they are.
    static std::function<void(int)> function = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return function;
}

std::function<QUrl(const UpdateCheckResult&)>& downloadPageProvider()
{
    static std::function<QUrl(const UpdateCheckResult&)> provider;
    return provider;
}

const QString kUnsafeNameText = QStringLiteral("安装包文件名含有不安全的字符，已拒绝下载");

}  // namespace

void UpdateDialog::setDownloadPageProvider(std::function<QUrl(const UpdateCheckResult&)> provider)
{
    downloadPageProvider() = std::move(provider);
}

QUrl UpdateDialog::downloadPageUrl() const
{
    if (downloadPageProvider())
        return downloadPageProvider()(_result);
    for (const OfficialWebsite& website : AppConfigService::instance().menuWebsites()) {
        const QUrl url(website.url);
        if (UrlLauncher::isOpenable(url))
            return url;
    }
    return QUrl(_result.windowsUrl);
}

void UpdateDialog::openDownloadPage()
{
    if (!downloadPageOffered())
        return;
    const QUrl url = downloadPageUrl();
    if (!UrlLauncher::open(url))
        logLine(u"UpdateDialog", QStringLiteral("Download page could not be opened"));
}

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
        lines << RichTextLimit::cut(trimmed, kMaxNoteLineChars);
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
    if (downloadPageOffered())
        return;  // the same file would be refused again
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
    const InstallerDownload outcome =
        co_await UpdateManager::instance().downloadInstaller(std::move(result), std::move(onProgress));
    if (!self)
        co_return;
    if (!outcome.path) {
        // A refused name comes again on every retry: the user gets the download page instead.
        _errorMessage = outcome.unsafeName ? kUnsafeNameText : QStringLiteral("下载失败，请重试");
        _downloadPageOffered = outcome.unsafeName;
        setState(UpdateState::error);
        co_return;
    }
    _downloadedPath = *outcome.path;
    _state = UpdateState::downloaded;
    // Ready at once, before the dialog is drawn again.
    setState(UpdateState::readyToInstall);
}

QCoro::Task<> UpdateDialog::installAndExit()
{
    if (!_downloadedPath || _closed)
        co_return;
    _closed = true;  // nothing else happens in this dialog
    const QPointer<UpdateDialog> self(this);
    QString path = *_downloadedPath;
    const InstallResult result = co_await UpdateManager::instance().install(std::move(path));
    if (result != InstallResult::refused) {
        exitFunction()(0);  // started or not: the client ends as the user asked
        co_return;
    }
    if (!self)
        co_return;
    // Not started: the client stays, and the user is sent to the download page.
    _closed = false;
    _errorMessage = QStringLiteral("安装包未通过签名验证，已停止安装。请前往下载页面重新下载");
    _downloadPageOffered = true;
    setState(UpdateState::error);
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
