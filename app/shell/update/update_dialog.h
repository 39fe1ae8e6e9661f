#pragma once

#include "config/update_check_result.h"
#include "ui/shell_enums.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace app {

// The update dialog's state and actions: it offers the update, downloads the installer with a progress
// ring and then starts it (ending the process), reveals it or lets the user postpone. Its view is
// UpdateDialog.qml inside the shell's dialog layer; it closes itself through the dialog service.
class UpdateDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString versionBadge READ versionBadge CONSTANT)
    Q_PROPERTY(bool mandatory READ isMandatory CONSTANT)
    Q_PROPERTY(QStringList noteLines READ noteLines CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString downloadedText READ downloadedText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    Q_PROPERTY(bool downloadPageOffered READ downloadPageOffered NOTIFY changed)

public:
    static inline const QString viewUrl = QStringLiteral("qrc:/Pendrix/Shell/UpdateDialog.qml");

    explicit UpdateDialog(UpdateCheckResult result, QObject* parent = nullptr);

    // Shows the dialog for a newer version over the given page (nothing when the page is gone) and
    // gives the answer it was closed with; false when closed without one.
    static QCoro::Task<bool> show(QObject* context, UpdateCheckResult result);

    // How "退出并安装" ends the process; tests record the exit code instead.
    static void setExitFunction(std::function<void(int code)> exit);

    const UpdateCheckResult& result() const { return _result; }
    UpdateState state() const { return _state; }
    QString stateName() const;
    QString title() const { return titleFor(_state, _result.isMandatory); }
    QString versionBadge() const { return QStringLiteral("v") + _result.latestVersion; }
    bool isMandatory() const { return _result.isMandatory; }
    QStringList noteLines() const { return releaseNoteLines(_result.releaseNotes); }
    double progress() const { return _progress; }
    QString percentText() const { return percentText(_progress); }
    std::optional<QString> downloadedPath() const { return _downloadedPath; }
    std::optional<QString> errorMessage() const { return _errorMessage; }
    QString downloadedText() const;
    QString errorText() const { return _errorMessage.value_or(QStringLiteral("更新失败")); }
    // Whether back navigation may close it: not mandatory in `info` and `error`; mandatory in `error` only.
    bool canClose() const { return canCloseIn(_state, _result.isMandatory); }
    // After a refused installer the error offers the download page in place of "重试".
    bool downloadPageOffered() const { return _state == UpdateState::error && _downloadPageOffered; }
    // The page the user is sent to for a manual download: the service's first website, else the
    // download address itself (http or https only).
    QUrl downloadPageUrl() const;
    // Whether a tap on the barrier closes it: only a dialog that is not mandatory, while it may close.
    bool barrierDismissible() const { return barrierClosesIn(_state, _result.isMandatory); }

    static QString titleFor(UpdateState state, bool mandatory);
    static bool canCloseIn(UpdateState state, bool mandatory);
    static bool barrierClosesIn(UpdateState state, bool mandatory) { return !mandatory && canCloseIn(state, mandatory); }

    // The dialog layer entry it answers through (set by show()).
    void setDialogId(int id);

    // "稍后", "取消" and "稍后安装": close with false.
    Q_INVOKABLE void later();
    // Back navigation (Escape): closes with false only while it may close.
    Q_INVOKABLE void back();
    // "更新" and "重试".
    Q_INVOKABLE void update();
    // "打开所在文件夹".
    Q_INVOKABLE void reveal();
    // "退出并安装".
    Q_INVOKABLE void install();
    // "前往下载页面": opens the download page in the browser; the dialog stays.
    Q_INVOKABLE void openDownloadPage();

    // How "前往下载页面" finds the page; tests give their own.
    static void setDownloadPageProvider(std::function<QUrl(const UpdateCheckResult&)> provider);

    QCoro::Task<> startDownload();
    QCoro::Task<> installAndExit();

    // The first five non-empty lines of the release notes, trimmed, each cut past 500 characters.
    // They are shown as plain text: the notes never make the client fetch anything.
    static QStringList releaseNoteLines(const QString& notes);
    // The progress as "<percent>%", the fraction cut off.
    static QString percentText(double progress);

signals:
    void changed();
    // The dialog closes with this answer.
    void closed(bool answer);

private:
    void setState(UpdateState state);
    void close(bool answer);

    UpdateCheckResult _result;
    UpdateState _state = UpdateState::info;
    double _progress = 0;
    std::optional<QString> _downloadedPath;
    std::optional<QString> _errorMessage;
    int _dialogId = 0;
    bool _closed = false;
    bool _downloadPageOffered = false;
};

// The update dialog for a newer version; see UpdateDialog::show.
QCoro::Task<bool> showUpdateDialog(QObject* context, UpdateCheckResult result);

}  // namespace app
