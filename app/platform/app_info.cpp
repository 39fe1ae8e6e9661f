/*
 * Splits the build's version text into version and build number, and takes a short label from the
 * reverse-domain identifier.
 */
#include "platform/app_info.h"

#include "app_build_config.h"

#include <QStringList>

namespace app {

AppInfo AppInfo::fromVersionText(const QString& productName, const QString& productVersion,
                                 const QString& companyName, const QString& displayName)
{
    AppInfo info;
    info.name = productName;
    // Only the first plus splits: "1.4.0+27" gives "1.4.0" and "27", while "1.0+5+6" gives "1.0"
    // and "5+6".
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    info.version = plus < 0 ? productVersion : productVersion.left(plus);
    info.buildNumber = plus < 0 ? QString() : productVersion.mid(plus + 1);
    info.companyName = companyName;
    info.displayName = displayName;
    return info;
}

const AppInfo& AppInfo::current()
{
    // Built on the first call, which C++ makes thread-safe; later calls return the same object.
    static const AppInfo info = fromVersionText(QString::fromUtf8(build::kProductName), QString::fromUtf8(build::kProductVersion),
                                                QString::fromUtf8(build::kCompanyName), QString::fromUtf8(build::kDisplayName));
    return info;
}

QString AppInfo::identifier()
{
    return QString::fromUtf8(build::kAppIdentifier);
}

QString AppInfo::appLabel()
{
    const QStringList words = identifier().split(QLatin1Char('.'));
    // "com.example.app" gives "example"; an identifier without a dot is returned whole.
    return words.size() < 2 ? identifier() : words.at(1);
}

}  // namespace app
