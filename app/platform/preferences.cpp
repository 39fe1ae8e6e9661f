/*
 * Keeps the preferences as a map in memory that mirrors one JSON file. Each read and change first
 * goes through ensureLoaded(), which fills the map when needed; a change then writes the whole map
 * back. The loading state is mutable because the const getters load on first use.
 */
#include "platform/preferences.h"

#include "platform/platform_log.h"
#include "platform/standard_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace app {

Preferences& Preferences::instance()
{
    static Preferences* store = new Preferences();
    return *store;
}

QString Preferences::filePath() const
{
    return StandardPaths::applicationSupport() + QStringLiteral("/preferences.json");
}

void Preferences::ensureLoaded() const
{
    // The path is compared as well, so a changed support folder leads to a new read.
    if (loaded && loadedFrom == filePath())
        return;
    // Set before reading: a missing or unreadable file counts as loaded with an empty map and is
    // not tried again at every call.
    loaded = true;
    loadedFrom = filePath();
    values.clear();
    QFile file(loadedFrom);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        platformLog(u"Preferences", QStringLiteral("偏好设置文件无法读取，已忽略: ") + error.errorString());
        return;
    }
    values = doc.object().toVariantMap();
}

void Preferences::reload()
{
    loaded = false;
    ensureLoaded();
}

void Preferences::save() const
{
    QDir().mkpath(QFileInfo(loadedFrom).absolutePath());
    // The data goes to a temporary file that commit() renames over the target. A failed write
    // makes commit() fail, so checking that is enough.
    QSaveFile file(loadedFrom);
    if (!file.open(QIODevice::WriteOnly)) {
        platformLog(u"Preferences", QStringLiteral("偏好设置保存失败: ") + file.errorString());
        return;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        platformLog(u"Preferences", QStringLiteral("偏好设置保存失败: ") + file.errorString());
}

std::optional<QString> Preferences::getString(const QString& key) const
{
    ensureLoaded();
    const auto it = values.constFind(key);
    // A value of another type counts as absent and is not converted: a stored 5 gives no string.
    if (it == values.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const
{
    ensureLoaded();
    const auto it = values.constFind(key);
    if (it == values.constEnd() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

std::optional<qint64> Preferences::getInt(const QString& key) const
{
    ensureLoaded();
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    bool ok = false;
    const double number = it->toDouble(&ok);
    if (!ok || it->typeId() == QMetaType::QString || it->typeId() == QMetaType::Bool)
        return std::nullopt;
    return static_cast<qint64>(number);
}

bool Preferences::contains(const QString& key) const
{
    ensureLoaded();
    return values.contains(key);
}

void Preferences::set(const QString& key, const QVariant& value)
{
    ensureLoaded();
    values.insert(key, value);
    save();
}

void Preferences::setString(const QString& key, const QString& value) { set(key, value); }
void Preferences::setBool(const QString& key, bool value) { set(key, value); }
void Preferences::setInt(const QString& key, qint64 value) { set(key, value); }

void Preferences::remove(const QString& key)
{
    ensureLoaded();
    // An unknown key changes nothing, so the file is not rewritten.
    if (values.remove(key) > 0)
        save();
}

}  // namespace app
