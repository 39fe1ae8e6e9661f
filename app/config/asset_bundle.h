#pragma once

#include <QHash>
#include <QString>

#include <stdexcept>

namespace app {

// An asset that cannot be read; what() names it (UTF-8).
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The module's read-only data files ("assets/data/c.dat", "assets/data/r.dat", "assets/res/b.dat", ...):
// a file below the asset root (the "data" folder beside the host executable), else a Qt resource of
// the same path. Texts are read as UTF-8 (a leading BOM dropped) and kept for the life of the process.
class AssetBundle {
public:
    // The text of the asset; throws AssetError when it is missing or unreadable.
    static QString loadString(const QString& assetPath);

    // The asset root; tests point it at a folder of their own (empty: the default). Changing it
    // forgets the texts read so far.
    static QString root();
    static void setRoot(const QString& folder);

private:
    static QHash<QString, QString>& cache();
    static QString& rootOverride();
};

}  // namespace app
