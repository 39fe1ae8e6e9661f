/*
 * Creates folders and files with owner-only modes on POSIX systems, and plainly on Windows.
 * writeFile() fills a temporary file and renames it over the target, while openNew() hands the
 * caller an open file to fill.
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace app {

namespace {

#ifndef Q_OS_WIN
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
#endif

}  // namespace

bool PrivateFiles::makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return false;
#ifndef Q_OS_WIN
    // mkpath() leaves the mode to the umask or to an existing folder, so it is set here.
    return ::chmod(QFile::encodeName(path).constData(), S_IRWXU) == 0;
#else
    return true;
#endif
}

void PrivateFiles::writeFile(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_WIN
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
#else
    // mkstemp creates the file 0600 with a name of its own beside the target.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp writes the chosen name into this buffer, which the rename and unlink below use.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0)
        throw std::runtime_error(systemError().toStdString());
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        // A signal came before anything was written; the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A write may be short: 4 of 10 bytes written leaves 6 for the next round.
        ok = written > 0;
        data += written;
        left -= written;
    }
    // Flushed before the rename, so that the target name does not get contents that are not on
    // disk yet.
    ok = ok && ::fsync(descriptor) == 0;
    // Taken now, because close() may change errno.
    const QString error = ok ? QString() : systemError();
    ok = ::close(descriptor) == 0 && ok;
    if (ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return;
    // An empty error means that close or rename failed; errno is read before unlink can change it.
    const QString reason = error.isEmpty() ? systemError() : error;
    ::unlink(temporary.constData());
    throw std::runtime_error(reason.toStdString());
#endif
}

bool PrivateFiles::openNew(QFile& file)
{
    if (file.exists() && !file.remove())
        return false;
#ifdef Q_OS_WIN
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
#else
    // NewOnly fails if a file has appeared since the removal, and the mode applies from creation.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
#endif
}

}  // namespace app
