#pragma once

#include "config/update_check_result.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

// The file work of an update: downloads the Windows installer into the Downloads folder, reveals it
// in Explorer and starts it.
class UpdateManager {
public:
    using ProgressCallback = std::function<void(double fraction)>;

    static UpdateManager& instance();

    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Downloads the result's Windows installer (HTTPS only, verified certificate) and gives its path;
    // nothing on any failure. The file appears under its name only once it is complete. Progress is
    // reported as fractions from 0 to 1 whenever the server names the length.
    QCoro::Task<std::optional<QString>> download(UpdateCheckResult result, ProgressCallback onProgress);
    // Opens Explorer with the file selected; true when Explorer answered 0 or 1.
    QCoro::Task<bool> revealInFolder(QString path);
    // Starts the downloaded installer itself (no shell in between); true when it started.
    QCoro::Task<bool> install(QString path);

    // The name the download is saved under: the last segment of the URL's path, reduced to a plain
    // file name that stays inside the folder (no separators, drive letters, reserved characters or
    // device names); "update.exe" when nothing usable is left.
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
