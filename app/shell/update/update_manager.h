#pragma once

#include "config/update_check_result.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// How an installer download ended.
struct InstallerDownload {
    std::optional<QString> path;  // the complete file; nothing on a failure
    bool unsafeName = false;      // refused before any request: the file name hides or reorders text
};

// How starting a downloaded installer ended.
enum class InstallResult {
    started,
    failed,   // the file is missing or could not be started
    refused,  // its signature did not verify: it was not started
};

// The file work of an update: downloads the Windows installer into the Downloads folder, reveals it
// in Explorer and starts it once its signature verifies.
class UpdateManager {
public:
    using ProgressCallback = std::function<void(double fraction)>;

    static UpdateManager& instance();

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Downloads the result's Windows installer (HTTPS only, verified certificate) and gives its path;
    // nothing on any failure. The file appears under its name only once it is complete, and never
    // over an existing file: a taken name gets a number ("setup (2).exe"). Progress is reported as
    // fractions from 0 to 1 whenever the server names the length.
    QCoro::Task<std::optional<QString>> download(UpdateCheckResult result, ProgressCallback onProgress);
    // The same, telling a refused file name apart from other failures.
    QCoro::Task<InstallerDownload> downloadInstaller(UpdateCheckResult result, ProgressCallback onProgress);
    // Opens Explorer with the file selected; true when Explorer answered 0 or 1.
    QCoro::Task<bool> revealInFolder(QString path);
    // Starts the downloaded installer itself (no shell in between), and only after its signature
    // verifies (InstallerSignature).
    QCoro::Task<InstallResult> install(QString path);

    // The name the download is saved under: the last segment of the URL's path, reduced to a plain
    // file name that stays inside the folder (no separators, drive letters, reserved characters or
    // device names); "update.exe" when nothing usable is left. Empty when the name holds control
    // characters or characters that hide or reorder text (a right-to-left override): such a name is
    // refused, not cleaned.
    static QString fileNameFromUrl(const QUrl& url);
    // The path with every "/" turned into a backslash.
    static QString windowsPath(const QString& path);

    // How long a download may receive nothing before it fails (the dialog then offers "重试"). It bounds
    // a dead connection only, never a slow download.
    static constexpr std::chrono::milliseconds kStallTimeout{60000};
    void setStallTimeout(std::chrono::milliseconds timeout) { _stallTimeout = timeout; }

private:
    UpdateManager() = default;

    std::chrono::milliseconds _stallTimeout = kStallTimeout;
};

}  // namespace app
