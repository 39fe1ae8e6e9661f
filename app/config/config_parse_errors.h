#pragma once

#include <QStringList>

#include <exception>
#include <optional>

namespace app {

// The keys of the sections that failed during one reading of the configuration document, in
// reading order. One document value can fail twice: under its source key and its section key.
class ConfigParseErrors {
public:
    void record(const QString& key) { keys.append(key); }
    const QStringList& recorded() const { return keys; }
    qsizetype count() const { return keys.size(); }

private:
    QStringList keys;
};

// Runs a section reader; any error records `key` and gives the section's default instead.
template <typename Reader, typename Section>
Section safeParseSection(ConfigParseErrors& errors, const QString& key, Reader&& reader, Section fallback)
{
    try {
        return reader();
    } catch (const std::exception&) {
        errors.record(key);
        return fallback;
    }
}

// The same for a section source, which is absent when its reading fails.
template <typename Source, typename Reader>
std::optional<Source> safeParseSource(ConfigParseErrors& errors, const QString& key, Reader&& reader)
{
    try {
        return reader();
    } catch (const std::exception&) {
        errors.record(key);
        return std::nullopt;
    }
}

}  // namespace app
