#pragma once

#include <QString>

namespace app {

// What the host executable says about itself: name, version, build number and company.
// Read once and kept for the process. The values are the build's own constants.
struct AppInfo {
    QString name;         // product name
    QString version;      // product version up to its first "+"
    QString buildNumber;  // what follows the "+", empty when there is none
    QString companyName;
    QString displayName;  // window title and tray tooltip

    static const AppInfo& current();
    static AppInfo fromVersionText(const QString& productName, const QString& productVersion,
                                   const QString& companyName, const QString& displayName);

    // The built-in reverse-domain identifier and its label (the product word).
    static QString identifier();
    static QString appLabel();
};

}  // namespace app
