#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace app {

// Folders and files that only this user may read: the proxy core's home holds the node passwords and
// the controller secret. Elsewhere than on Windows the folder is 0700 and every file is created 0600
// (never readable by others for a moment); on Windows the user's own profile folder already keeps them
// private and they are written as they are.
class PrivateFiles {
public:
    // Creates the folder with its parents; the folder itself is made 0700 (also when it was there
    // already). False when it cannot be created.
    static bool makeFolder(const QString& path);

    // Writes the file whole: a new file beside it, created 0600, then renamed over the target. Throws
    // std::runtime_error with the reason on failure; the target is then left as it was.
    static void writeFile(const QString& path, const QByteArray& bytes);

    // Opens a new, empty file for writing, created 0600; a file already at the path is removed first, so
    // that no older mode is kept. False with the file's error string on failure.
    static bool openNew(QFile& file);
};

}  // namespace app
