#pragma once

#include <QString>

namespace app {

// The folders the module uses. Tests point them at temporary folders with setOverrides.
class StandardPaths {
public:
    struct Overrides {
        QString applicationSupport;
        QString temporary;
        QString downloads;
        QString home;           // the user profile folder; the core home lives below it
        QString executableDir;  // where pendrix, the core and data/ live
        QString pictures;
    };

    // Roaming application data / company name / product name.
    static QString applicationSupport();
    static QString temporary();
    // The user's downloads folder, else the temporary folder.
    static QString downloads();
    // The user profile: "USERPROFILE" when set, else the home folder.
    static QString userProfile();
    // The proxy core's home: "<user profile>/.config/mihomo".
    static QString coreHome();
    // The user's pictures folder, else "<home>/Pictures".
    static QString pictures();
    // The folder of the host executable.
    static QString executableDir();

    static void setOverrides(const Overrides& overrides);
    static void clearOverrides();

private:
    static Overrides& overrides();
};

}  // namespace app
