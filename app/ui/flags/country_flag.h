#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace app {

// One country of the flag table: its match texts in order, its flag emoji and its ISO code.
struct CountryEntry {
    QList<QStringView> names;
    QStringView flag;
    QStringView code;
};

// The country flag of a node name: finds a two-letter country code in free-form node names
// ("香港 01", "Hong Kong IPLC", "🇺🇸 Los Angeles") through a fixed table and names the flag picture
// of that code. Lookups are cached per node name; the node list empties the caches when it refreshes.
class CountryFlag {
public:
    static const QList<CountryEntry>& countryTable();

    // The lower-case country code of a node name, or none; cached (a miss is cached too).
    static std::optional<QString> codeForName(const QString& nodeName);
    // "assets/images/icon/svg/country/<code>.svg", or none; cached.
    static std::optional<QString> assetForName(const QString& nodeName);
    // Empties the code and asset caches together.
    static void clearCaches();

    // How many times the table has been walked (tells a cached answer from a fresh one).
    static int tableWalks();
};

// The flag lookup for the QML component CountryFlag.qml.
class CountryFlagLookup : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlagLookup)
    QML_SINGLETON
public:
    static CountryFlagLookup* create(QQmlEngine*, QJSEngine*);
    static CountryFlagLookup* instance();

    // The flag picture's address in the module's resources, or an empty URL.
    Q_INVOKABLE QUrl assetUrl(const QString& nodeName) const;

private:
    explicit CountryFlagLookup(QObject* parent = nullptr);
};

}  // namespace app
