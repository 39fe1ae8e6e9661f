#include "proxy/clash_config_service.h"
#include "proxy/yaml_scalar.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

void indent(std::string& out, int blanks) { out.append(static_cast<size_t>(blanks), ' '); }

// "<key>:" for a map or list value that has entries, "<key>: {}" / "<key>: []" for an empty one, so
// that an empty section still reads back as an empty map or list.
bool writeHeader(std::string& out, const std::string& k, const Json& value)
{
    yaml::appendString(out, k);
    if (value.empty()) {
        out += value.is_object() ? ": {}\n" : ": []\n";
        return false;
    }
    out += ":\n";
    return true;
}

void writeMap(std::string& out, const Json& map, int level);

// One entry whose key has already been led by its prefix.
void writeEntryAfterLead(std::string& out, const std::string& k, const Json& value, int childLevel)
{
    if (value.is_object()) {
        if (writeHeader(out, k, value))
            writeMap(out, value, childLevel);
    } else if (value.is_array()) {
        if (writeHeader(out, k, value))
            ClashConfigService::writeYamlList(out, value, childLevel);
    } else {
        yaml::appendString(out, k);
        out += ": ";
        yaml::appendScalar(out, value);
        out += '\n';
    }
}

void writeMap(std::string& out, const Json& map, int level)
{
    // Object iterators give the key directly, without the index text items() keeps for lists.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        indent(out, level * 2);
        writeEntryAfterLead(out, it.key(), it.value(), level + 1);
    }
}

}  // namespace

std::string ClashConfigService::writeYaml(const nlohmann::ordered_json& map, int level)
{
    std::string out;
    if (map.is_object())
        writeMap(out, map, level);
    return out;
}

std::string ClashConfigService::writeYaml(const nlohmann::ordered_json& map, const WrittenList& written)
{
    std::string out;
    if (!map.is_object())
        return out;
    out.reserve(written.items.size() + 65536);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() != written.key) {
            writeEntryAfterLead(out, it.key(), it.value(), 1);
            continue;
        }
        // As writeEntryAfterLead writes a list under the key.
        yaml::appendString(out, it.key());
        if (written.count == 0) {
            out += ": []\n";
        } else {
            out += ":\n";
            out += written.items;
        }
    }
    return out;
}

void ClashConfigService::writeYamlList(std::string& buffer, const nlohmann::ordered_json& list, int level)
{
    for (const auto& item : list)
        writeYamlListItem(buffer, item, level);
}

void ClashConfigService::writeYamlListItem(std::string& buffer, const nlohmann::ordered_json& item, int level)
{
    if (item.is_object() && !item.empty()) {
        bool first = true;
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            indent(buffer, level * 2);
            buffer += first ? "- " : "  ";
            first = false;
            writeEntryAfterLead(buffer, it.key(), it.value(), level + 2);
        }
    } else {
        indent(buffer, level * 2);
        buffer += "- ";
        if (item.is_object())
            buffer += "{}";
        else
            yaml::appendScalar(buffer, item);
        buffer += '\n';
    }
}

std::string ClashConfigService::yamlScalar(const nlohmann::ordered_json& value)
{
    return yaml::scalar(value);
}

}  // namespace app
