/*
 * Fetches an installer over HTTPS into the downloads folder, shows it in Explorer and starts it
 * after a signature check. A download first derives a file name from the address, then picks a
 * free one, streams the response into a temporary file and hands out the path only after the final
 * rename. That path is what the caller later passes to the reveal and install steps. Failures
 * inside these steps are thrown, caught in the same function and turned into a log line and a
 * result value. The only state kept between calls is the stall timeout.
 */
#include "shell/update/update_manager.h"

#include "log/log.h"
#include "log/redaction.h"
#include "platform/installer_file_name.h"
#include "platform/installer_signature.h"
#include "platform/network.h"
#include "platform/process_launcher.h"
#include "platform/standard_paths.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace app {

namespace {

// Used when cleaning leaves an empty name or a Windows device name.
const QString kDefaultFileName = QStringLiteral("update.exe");

void log(const QString& message)
{
    logLine(u"UpdateManager", message);
}

// Carries the message as UTF-8; the catch blocks read what() back with fromUtf8, so non-ASCII text
// reaches the log intact.
class UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// Only the part before the first dot counts, because Windows reserves a device name whatever its
// extension: "con.tar.exe" gives the stem "CON" and is reserved. "COM1" and "LPT9" match by prefix
// plus one digit, while "COM10" has five characters and passes.
bool isReservedDeviceName(const QString& name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (plain.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3).isDigit();
}

}  // namespace

UpdateManager& UpdateManager::instance()
{
    static auto* manager = new UpdateManager();  // never freed
    return *manager;
}

// Example: the last segment "a%2Fb%5Csetup%3A1.exe" decodes to "a/b\setup:1.exe", is cut after the
// last separator to "setup:1.exe" and comes out as "setup_1.exe". An empty result means refusal,
// so every other path has to return a non-empty name.
QString UpdateManager::fileNameFromUrl(const QUrl& url)
{
    // The last segment as written, then decoded: a decoded "%2F" or "%5C" must not make a path.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    QString name = QUrl::fromPercentEncoding(encodedPath.section(QLatin1Char('/'), -1).toUtf8());
    const qsizetype separator = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0)
        name = name.mid(separator + 1);

    // Characters that hide or reorder what the user reads refuse the whole name.
    if (installerNameProblem(name.toStdU16String()) == InstallerNameProblem::controlCharacter)
        return QString();

    QString clean;
    for (const QChar c : name) {
        // Replacing the colon also removes drive prefixes: "C:setup.exe" becomes "C_setup.exe". A
        // comma is legal in a file name, but Explorer separates its arguments with commas.
        const bool reserved = QStringLiteral("<>:\"|?*,").contains(c);
        clean += reserved ? QLatin1Char('_') : c;
    }
    // Windows drops trailing dots and blanks, which would turn "..." into an empty name.
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))))
        clean.chop(1);
    // The loop above took the trailing end; this removes leading blanks.
    clean = clean.trimmed();
    if (clean.isEmpty() || isReservedDeviceName(clean))
        return kDefaultFileName;
    return clean;
}

QString UpdateManager::windowsPath(const QString& path)
{
    QString converted = path;
    return converted.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Drops the unsafeName flag, so a refused name looks like any other failure here.
QCoro::Task<std::optional<QString>> UpdateManager::download(UpdateCheckResult result, ProgressCallback onProgress)
{
    const InstallerDownload outcome = co_await downloadInstaller(std::move(result), std::move(onProgress));
    co_return outcome.path;
}

// The parameters are taken by value because the coroutine suspends: its frame then owns them,
// whatever the caller's objects do meanwhile.
QCoro::Task<InstallerDownload> UpdateManager::downloadInstaller(UpdateCheckResult result, ProgressCallback onProgress)
{
    InstallerDownload outcome;
    if (result.windowsUrl.isEmpty()) {
        log(QStringLiteral("Download URL is empty"));
        co_return outcome;
    }
    const QUrl url(result.windowsUrl);
    const QString folder = StandardPaths::downloads();
    const QString name = fileNameFromUrl(url);
    if (name.isEmpty()) {
        log(QStringLiteral("Download refused: the file name holds control characters"));
        // Set on this path alone. The update dialog reads it to offer the download page, since a
        // retry would meet the same name again.
        outcome.unsafeName = true;
        co_return outcome;
    }
    // An earlier file of that name stays as it is.
    const std::u16string freeName = unusedFileName(name.toStdU16String(), [&folder](const std::u16string& candidate) {
        return QFileInfo::exists(folder + QLatin1Char('/') + QString::fromStdU16String(candidate));
    });
    if (freeName.empty()) {
        log(QStringLiteral("Download failed: no free file name for ") + name);
        co_return outcome;
    }
    const QString path = folder + QLatin1Char('/') + QString::fromStdU16String(freeName);
    // A download link may be signed: only its scheme and host are logged.
    log(QStringLiteral("Download URL: ") + redaction::urlForLog(url));
    log(QStringLiteral("Downloading to: ") + path);

    try {
        // Checked before the folder is created or a request is sent. Throwing inside the try block
        // gives the same logged failure as a network error.
        if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
            || url.host().isEmpty())
            throw UpdateError(QStringLiteral("Only HTTPS downloads are allowed"));
        if (!QDir().mkpath(folder))
            throw UpdateError(QStringLiteral("Cannot create folder ") + folder);

        // Written under a temporary name beside the target and renamed over it only when complete.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw UpdateError(file.errorString());

        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // Redirects are followed, but never from HTTPS to HTTP, so the scheme check above holds
        // for the final address too.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // When the timeout expires the reply is aborted and finishes with an error, which the
        // reply->error() check below turns into a failure.
        request.setTransferTimeout(static_cast<int>(_stallTimeout.count()));
        QNetworkReply* reply = networkManager().get(request);
        // Declared after the file, so it is destroyed first: the reply's signals are disconnected
        // before the QSaveFile that drain writes to goes away. deleteLater is used because the
        // coroutine may be resumed from within one of the reply's own signals.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) {
            r->disconnect();
            r->deleteLater();
        });

        struct Progress {
            qint64 written = 0;
            bool writeFailed = false;
        };
        // Shared because connect stores its own copy of drain; that copy and the direct call below
        // must update the same counters.
        auto progress = std::make_shared<Progress>();
        QSaveFile* target = &file;
        // Runs on every readyRead and once more by hand after the end. Data is read even when it
        // is discarded, so the reply's buffer does not grow.
        const auto drain = [reply, target, progress] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() || !isSuccess(status.toInt()) || progress->writeFailed) {
                reply->readAll();  // an error page is not the installer
                return;
            }
            const QByteArray chunk = reply->readAll();
            // A short write counts as a failure, and later chunks are then discarded.
            if (target->write(chunk) != chunk.size())
                progress->writeFailed = true;
            else
                progress->written += chunk.size();
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
        // Only a length the server named counts (at the end Qt reports what arrived as the total).
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, onProgress](qint64 received, qint64 total) {
                             // Example: 262144 of 1048576 bytes reports 0.25. An empty callback is
                             // allowed.
                             if (total > 0 && onProgress && reply->header(QNetworkRequest::ContentLengthHeader).isValid())
                                 onProgress(static_cast<double>(received) / static_cast<double>(total));
                         });

        if (!reply->isFinished())
            co_await qCoro(reply).waitForFinished();
        // Picks up bytes still buffered after the last readyRead; it must run before the byte
        // count is compared below.
        drain();

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Comes before the general error check because Qt also reports such a status as an error;
        // this way the log reads "HTTP 404".
        if (status.isValid() && !isSuccess(status.toInt()))
            throw UpdateError(QStringLiteral("HTTP %1").arg(status.toInt()));
        if (reply->error() != QNetworkReply::NoError)
            throw UpdateError(reply->errorString());
        if (progress->writeFailed)
            throw UpdateError(file.errorString());
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // With a named length of 1000 and 900 bytes written, the download fails here and is never
        // committed. Without a length header this check is skipped.
        if (length.isValid() && length.toLongLong() != progress->written)
            throw UpdateError(QStringLiteral("Incomplete download: %1 of %2 bytes")
                                  .arg(progress->written)
                                  .arg(length.toLongLong()));
        // The rename to the final name happens here. On any earlier throw the QSaveFile is
        // destroyed uncommitted, which discards the temporary file and leaves the target name
        // untouched.
        if (!file.commit())
            throw UpdateError(file.errorString());
    } catch (const std::exception& error) {
        log(QStringLiteral("Download failed: ") + QString::fromUtf8(error.what()));
        co_return outcome;
    }
    log(QStringLiteral("Download completed: ") + path);
    outcome.path = path;
    co_return outcome;
}

QCoro::Task<bool> UpdateManager::revealInFolder(QString path)
{
    try {
        log(QStringLiteral("Revealing file: ") + path);
        const QString windows = windowsPath(path);
        log(QStringLiteral("Windows path: ") + windows);
        // Explorer itself with one argument; no command shell in between.
        QString program = QStringLiteral("explorer");
        // Explorer expects backslashes here: "C:/Downloads/setup.exe" is passed as
        // "/select,C:\Downloads\setup.exe".
        QStringList arguments{QStringLiteral("/select,") + windows};
        const ProcessResult result =
            co_await ProcessLauncher::instance().run(std::move(program), std::move(arguments));
        if (!result.started)
            throw UpdateError(QStringLiteral("explorer could not be started"));
        log(QStringLiteral("Explorer result: %1").arg(result.exitCode));
        // Explorer commonly exits with 1 even though its window opened.
        co_return result.exitCode == 0 || result.exitCode == 1;
    } catch (const std::exception& error) {
        log(QStringLiteral("Reveal failed: ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

// The difference between the results matters to the update dialog: it ends the process on started
// and on failed, and stays open only on refused.
QCoro::Task<InstallResult> UpdateManager::install(QString path)
{
    try {
        log(QStringLiteral("Installing from: ") + path);
        if (!QFileInfo(path).isFile()) {
            log(QStringLiteral("Open result: fileNotFound - the file does not exist"));
            co_return InstallResult::failed;
        }
        // The download address comes from a remote configuration: only an installer that our
        // publisher signed is started.
        const InstallerCheck check = InstallerSignature::verify(path);
        if (!check.trusted) {
            log(QStringLiteral("Install refused: ") + check.reason);
            co_return InstallResult::refused;
        }
        // The downloaded installer itself, started directly with no arguments.
        QString error;
        const bool started = ProcessLauncher::instance().startDetached(path, {}, &error);
        log(QStringLiteral("Open result: ") + (started ? QStringLiteral("done - done") : QStringLiteral("error - ") + error));
        co_return started ? InstallResult::started : InstallResult::failed;
    } catch (const std::exception& error) {
        log(QStringLiteral("Install failed: ") + QString::fromUtf8(error.what()));
    }
    co_return InstallResult::failed;
}

}  // namespace app
