#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace app {

// The key-value preference store: a few plain flags and values, kept as one JSON file
// ("preferences.json") in the application-support folder and rewritten atomically on every change.
class Preferences {
public:
    static Preferences& instance();

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void remove(const QString& key);

    // Forgets what is in memory and reads the file again (a new folder in tests, a restart).
    void reload();
    QString filePath() const;

private:
    Preferences() = default;
    void ensureLoaded() const;
    void set(const QString& key, const QVariant& value);
    void save() const;

    mutable bool loaded = false;
    mutable QString loadedFrom;
    mutable QVariantMap values;
};

}  // namespace app
