#pragma once

#include "config/config_json.h"
#include "config/config_source.h"

#include <QList>
#include <QString>

namespace app {

// One campus-network replacement: a proxy server host equal to `domain` is replaced by `ip`.
struct CampusMapping {
    QString domain;
    QString ip;

    bool isValid() const { return !domain.isEmpty() && !ip.isEmpty(); }
    static CampusMapping fromJson(const Json& object);
    Json toJson() const;
};

// "campusNetwork": the campus-network server replacements.
struct CampusNetworkConfig {
    QList<CampusMapping> mappings;

    bool isEnabled() const;

    // The section's source record from the value of "campusNetwork": never absent (an empty record for
    // absent, null, an empty text or an unknown value); a list, or an object with a "mappings" list,
    // gives inline mappings; a text is a URL when it begins with "http://" or "https://", else a DNS
    // name. A wrongly typed "url", "dns" or "mappings" raises.
    static ConfigSource<CampusNetworkConfig> sourceFromValue(const Json& value);
    // The section from its value, given the source record read just before (inline mappings win).
    static CampusNetworkConfig fromSectionValue(const Json& value, const ConfigSource<CampusNetworkConfig>* source);
    // A list of mapping objects; invalid mappings are dropped, a non-object element raises.
    static CampusNetworkConfig fromJsonArray(const Json& list);
    // An object {"mappings": [...]}.
    static CampusNetworkConfig fromJson(const Json& object);
    Json toJson() const;

    // Writes the mappings to the log, one line each.
    void logMappings() const;
};

}  // namespace app
