#pragma once

// What the core insists on in a generated configuration, checked the way the core reads it, and
// the check against the public JSON Schema of the mihomo configuration (tests/proxy/schema).

#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/subscription_service.h"

#include "common/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <yaml-cpp/yaml.h>

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

namespace app::test::config_check {

using Json = nlohmann::ordered_json;

// The target of a rule: its last field, or the one before a trailing option.
inline std::string ruleTarget(const std::string& rule)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t comma; (comma = rule.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(rule.substr(start, comma - start));
    fields.push_back(rule.substr(start));
    if (fields.size() >= 4 && (fields.back() == "no-resolve" || fields.back() == "src"))
        return fields[fields.size() - 2];
    return fields.back();
}

// Reads a written configuration strictly and checks the references: every proxy and group name
// is used once, no proxy takes the name of a built-in policy, every group member and rule target
// exists, and no group lists itself.
inline Json readChecked(const QString& text)
{
    const YAML::Node node = YAML::Load(text.toStdString());  // throws on any syntax error
    EXPECT_TRUE(node.IsMap());
    const Json document = SubscriptionService::readPlainYaml(text);
    static const std::set<std::string> policies = {"DIRECT", "REJECT", "REJECT-DROP", "PASS", "COMPATIBLE", "GLOBAL"};
    std::set<std::string> names;
    for (const auto& p : document["proxies"]) {
        EXPECT_TRUE(p["name"].is_string()) << p.dump();
        const std::string name = p["name"].is_string() ? p["name"].get<std::string>() : p["name"].dump();
        EXPECT_TRUE(names.insert(name).second) << "duplicate proxy " << name;
        EXPECT_FALSE(policies.count(name)) << "proxy shadows a policy: " << name;
    }
    if (document.contains("proxy-groups") && document["proxy-groups"].is_array()) {
        for (const auto& g : document["proxy-groups"])
            EXPECT_TRUE(names.insert(g["name"].get<std::string>()).second) << "group name used twice: " << g["name"];
        for (const auto& g : document["proxy-groups"]) {
            for (const auto& member : g["proxies"]) {
                const auto m = member.get<std::string>();
                EXPECT_NE(m, g["name"].get<std::string>()) << "a group lists itself";
                EXPECT_TRUE(names.count(m) || policies.count(m)) << g["name"] << " names " << m;
            }
        }
    }
    for (const auto& rule : document["rules"]) {
        const std::string target = ruleTarget(rule.get<std::string>());
        EXPECT_TRUE(names.count(target) || policies.count(target)) << "rule " << rule;
    }
    return document;
}

// Keeps post-processed configurations and validates them all against the schema at the end.
class SchemaCheck
{
public:
    explicit SchemaCheck(const QString& folder)
        : _folder(folder)
    {
    }

    // Post-processes the text (without TUN), reads it with readChecked, keeps it; gives the document.
    Json add(const QString& text, const QString& label)
    {
        const Json document = readChecked(CoreConfigLoader::postProcessConfig(text, false));
        const QString path = QDir(_folder).filePath(label + QStringLiteral(".json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(document.dump()));
        _files << path;
        return document;
    }

    void validate()
    {
        if (_files.isEmpty())
            return;
        const QString nodeProgram = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString modules = sourceDir() + QStringLiteral("/tests/proxy/schema/node_modules");
        if (nodeProgram.isEmpty() || !QFileInfo::exists(modules + QStringLiteral("/meta-json-schema"))) {
            std::cout << "schema check skipped: node or the meta-json-schema package is missing (scripts/setup)\n";
            return;
        }
        QProcess process;
        process.start(nodeProgram,
                      QStringList{sourceDir() + QStringLiteral("/tests/proxy/schema/validate_config.js"), modules} + _files);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        if (process.exitCode() == 2) {
            std::cout << "schema check skipped: " << output.toStdString() << "\n";
            return;
        }
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    }

private:
    QString _folder;
    QStringList _files;
};

}  // namespace app::test::config_check
