#pragma once

#include "config/config_json.h"

#include <QString>

#include <functional>
#include <optional>

namespace app {

// Where a configuration section that may live elsewhere is to be fetched from: a URL, the TXT record
// of a DNS name, or the section given inline in the document itself.
template <typename Section>
struct ConfigSource {
    std::optional<QString> url;
    std::optional<QString> dns;
    // Read and written back; the loaders try plain JSON first whatever it says.
    bool encrypted = false;
    // The section given inline ("inline" in the document's terms).
    std::optional<Section> inlineSection;

    bool hasUrl() const { return url && !url->isEmpty(); }
    bool hasDns() const { return dns && !dns->isEmpty(); }
    // An inline-only source is not configured.
    bool isConfigured() const { return hasUrl() || hasDns(); }

    // {"url": ...} or {"dns": ...} (with "encrypted": true when set and `writeEncrypted`), else the
    // inline section's own writer output, else an empty object.
    Json toJson(bool writeEncrypted = true) const
    {
        Json out = Json::object();
        if (hasUrl()) {
            out["url"] = ConfigJson::toStd(*url);
        } else if (hasDns()) {
            out["dns"] = ConfigJson::toStd(*dns);
        } else {
            if (inlineSection)
                return inlineSection->toJson();
            return out;
        }
        if (encrypted && writeEncrypted)
            out["encrypted"] = true;
        return out;
    }

    // The text form "<url>,<dns>": items trimmed, empty items dropped; the first item that begins
    // with "http://" or "https://" is the URL, the first other item the DNS name, later ones ignored.
    static ConfigSource fromText(const QString& text)
    {
        ConfigSource source;
        if (text.isEmpty())
            return source;
        const QStringList items = text.split(QLatin1Char(','));
        for (const QString& raw : items) {
            const QString item = raw.trimmed();
            if (item.isEmpty())
                continue;
            const bool isUrl = item.startsWith(QLatin1String("http://")) || item.startsWith(QLatin1String("https://"));
            if (isUrl && !source.url)
                source.url = item;
            else if (!isUrl && !source.dns)
                source.dns = item;
        }
        return source;
    }

    // Reads the source of "updateInfo", "theme" or "sspanelMetronConfig" from the key's value:
    // nothing for absent, null, an empty text, a list or a scalar; the comma form for a text; an
    // object names a URL or a DNS name ("encrypted" beside them), else it is the section inline.
    static std::optional<ConfigSource> fromValue(const Json& value, const std::function<Section(const Json&)>& reader)
    {
        if (value.is_string()) {
            const QString text = ConfigJson::toQString(value.get_ref<const std::string&>());
            if (text.isEmpty())
                return std::nullopt;
            return fromText(text);
        }
        if (!value.is_object())
            return std::nullopt;
        const Json& urlValue = ConfigJson::member(value, "url");
        const Json& dnsValue = ConfigJson::member(value, "dns");
        ConfigSource source;
        if (urlValue.is_string() || dnsValue.is_string()) {
            if (urlValue.is_string())
                source.url = ConfigJson::toQString(urlValue.get_ref<const std::string&>());
            else
                source.dns = ConfigJson::toQString(dnsValue.get_ref<const std::string&>());
            source.encrypted = ConfigJson::optBool(value, "encrypted", "source.encrypted").value_or(false);
            return source;
        }
        source.inlineSection = reader(value);
        return source;
    }
};

// The value of "updateInfo", "theme" or "sspanelMetronConfig" as the section itself: an object that
// has neither a "url" nor a "dns" key is read by the section's reader; every other value, and an
// object naming a remote source, gives the section's default.
template <typename Section>
Section sectionFromValue(const Json& value, const std::function<Section(const Json&)>& reader)
{
    if (!value.is_object() || ConfigJson::hasKey(value, "url") || ConfigJson::hasKey(value, "dns"))
        return Section();
    return reader(value);
}

}  // namespace app
