#pragma once

#include "config/app_config.h"
#include "config/config_json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace app {

// A failure of one configuration source; what() is its text (UTF-8), e.g. "HTTP 404".
class ConfigLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit ConfigLoadError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// Where a walk of the sources ended.
enum class ConfigLoadOrigin { remote, asset, builtinDefault };

// What a parse leaves behind for the configuration service; each callback may be empty.
struct ConfigLoadRecorder {
    // The top-level object of the text just parsed (recorded before it is read).
    std::function<void(const Json& raw)> rawConfigJson;
    // The failed sections of that reading, in reading order, and their number.
    std::function<void(const QStringList& names, int count)> failedSections;
    // At the end of every walk: where the configuration came from.
    std::function<void(ConfigLoadOrigin origin)> origin;
};

// Obtains the application configuration: the built-in source list (object-storage URLs or DNS names
// whose TXT record holds the document, read over DNS-over-HTTPS), plain JSON or protected text,
// then the local asset "assets/data/c.dat", then the built-in default. Log tag "[Config]".
// Every request is a plain GET through the application-wide network manager with normal TLS checks.
class Config {
public:
    // The addresses and bounds of the loader; tests point them at fakes on loopback.
    struct Settings {
        QString sourceUrls;         // the source list text, items separated by ","
        QStringList dohResolvers;   // DNS-over-HTTPS JSON endpoints, asked in order
        std::chrono::milliseconds fetchTimeout{8000};
        std::chrono::milliseconds dohTimeout{5000};
    };
    static Settings defaultSettings();
    static const Settings& settings();
    static void setSettings(Settings settings);
    static void resetSettings();

    static constexpr const char kLocalConfigAsset[] = "assets/data/c.dat";

    // The source list text and its items (split at ",", trimmed, empty items dropped).
    static QString builtinSourceUrls();
    static QStringList sourceItems(const QString& listText);

    // Never fails: the first source that gives a readable document wins, else the asset, else the
    // built-in default.
    static QCoro::Task<AppConfig> loadConfig(ConfigLoadRecorder recorder = {});
    // One source item: a URL is fetched (status 200 only), anything else is a DNS TXT name.
    static QCoro::Task<QString> fetchContent(QString item);
    // The joined TXT text of the name; ConfigLoadError when every resolver failed.
    static QCoro::Task<QString> fetchDnsTxt(QString name);
    // Plain JSON, else protected text; ConfigLoadError "Failed to parse config content" when neither
    // reads, ConfigReadError or JSON errors of the decrypted text pass through.
    static AppConfig parseContent(const QString& text, const ConfigLoadRecorder& recorder = {});
    // The decrypted JSON document (it must start with "{" or "["), or absent when no pair opens it.
    static std::optional<QString> restoreProtectedContent(const QString& text);
    // Base64 AES-CBC with PKCS7 padding; the text counts only when it is well-formed UTF-8. Logs a failure.
    static std::optional<QString> decryptCbc(const QString& text, const QString& key, const QString& iv);
    static QCoro::Task<AppConfig> loadLocalOrDefault(ConfigLoadRecorder recorder = {});
    static QCoro::Task<AppConfig> loadLocalConfig(ConfigLoadRecorder recorder = {});

    // The text of a reply body: the charset that the server names (Latin-1 only when it names it),
    // else UTF-8; a leading byte-order mark is dropped.
    static QString decodeBody(const QByteArray& body, const QString& contentType);
};

}  // namespace app
