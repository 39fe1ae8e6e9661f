#include "proxy/system_proxy_values.h"
#include "platform/bounded_json.h"

#include "platform/process_launcher.h"
#include "platform/standard_paths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

namespace app {

namespace {

constexpr auto kRegistryTimeout = std::chrono::seconds(10);

QString registryKey() { return QString::fromLatin1(SystemProxyValues::kRegistryKey); }

// One value line of "reg query": "    ProxyServer    REG_SZ    127.0.0.1:6789".
std::optional<QString> queriedValue(const QByteArray& output, const QString& name)
{
    const QString text = QString::fromLocal8Bit(output);
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+REG_\\w+\\s+(.*?)\\s*$").arg(QRegularExpression::escape(name)),
                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto match = line.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

}  // namespace

SystemProxyValues::SystemProxyValues()
#ifdef Q_OS_WIN
    : _backend(Backend::registry)
#else
    : _backend(Backend::standIn)
#endif
{
}

SystemProxyValues& SystemProxyValues::instance()
{
    static auto* values = new SystemProxyValues();
    return *values;
}

QString SystemProxyValues::standInPath() { return StandardPaths::applicationSupport() + QStringLiteral("/system_proxy.json"); }

QCoro::Task<void> SystemProxyValues::runRegistryTool(QStringList arguments)
{
    const ProcessResult result = co_await ProcessLauncher::instance().run(QStringLiteral("reg"), arguments, kRegistryTimeout);
    if (!result.started)
        throw std::runtime_error("无法运行注册表工具 reg");
    if (result.timedOut)
        throw std::runtime_error("注册表工具 reg 超时");
    if (result.exitCode != 0)
        throw std::runtime_error("注册表工具 reg 退出码 " + std::to_string(result.exitCode));
}

QCoro::Task<void> SystemProxyValues::writeEnabled(bool enabled)
{
    if (_backend == Backend::registry) {
        QStringList arguments;
        arguments << QStringLiteral("add") << registryKey() << QStringLiteral("/v") << QStringLiteral("ProxyEnable")
                  << QStringLiteral("/t") << QStringLiteral("REG_DWORD") << QStringLiteral("/d")
                  << (enabled ? QStringLiteral("1") : QStringLiteral("0")) << QStringLiteral("/f");
        co_await runRegistryTool(arguments);
        co_return;
    }
    SystemProxySetting setting = readStandIn();
    setting.enabled = enabled;
    writeStandIn(setting);
}

QCoro::Task<void> SystemProxyValues::writeServer(QString server)
{
    if (_backend == Backend::registry) {
        QStringList arguments;
        arguments << QStringLiteral("add") << registryKey() << QStringLiteral("/v") << QStringLiteral("ProxyServer")
                  << QStringLiteral("/t") << QStringLiteral("REG_SZ") << QStringLiteral("/d") << server << QStringLiteral("/f");
        co_await runRegistryTool(arguments);
        co_return;
    }
    SystemProxySetting setting = readStandIn();
    setting.server = server;
    writeStandIn(setting);
}

QCoro::Task<SystemProxySetting> SystemProxyValues::read()
{
    if (_backend == Backend::standIn)
        co_return readStandIn();

    SystemProxySetting setting;
    // "reg query" exits with 1 when the value does not exist; that reads as unset.
    QStringList enableQuery;
    enableQuery << QStringLiteral("query") << registryKey() << QStringLiteral("/v") << QStringLiteral("ProxyEnable");
    const ProcessResult enable = co_await ProcessLauncher::instance().run(QStringLiteral("reg"), enableQuery, kRegistryTimeout);
    if (!enable.started || enable.timedOut)
        throw std::runtime_error("无法运行注册表工具 reg");
    if (enable.exitCode == 0) {
        const QString value = queriedValue(enable.standardOutput, QStringLiteral("ProxyEnable")).value_or(QString());
        bool ok = false;
        setting.enabled = value.toInt(&ok, 0) != 0 && ok;
    }
    QStringList serverQuery;
    serverQuery << QStringLiteral("query") << registryKey() << QStringLiteral("/v") << QStringLiteral("ProxyServer");
    const ProcessResult server = co_await ProcessLauncher::instance().run(QStringLiteral("reg"), serverQuery, kRegistryTimeout);
    if (!server.started || server.timedOut)
        throw std::runtime_error("无法运行注册表工具 reg");
    if (server.exitCode == 0)
        setting.server = queriedValue(server.standardOutput, QStringLiteral("ProxyServer")).value_or(QString());
    co_return setting;
}

SystemProxySetting SystemProxyValues::readStandIn()
{
    SystemProxySetting setting;
    QFile file(standInPath());
    if (!file.exists())
        return setting;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const auto json = BoundedJson::tryParse(file.readAll());
    if (!json || !json->is_object())
        return setting;
    if (const auto it = json->find("ProxyEnable"); it != json->end() && it->is_number_integer())
        setting.enabled = it->get<long long>() != 0;
    if (const auto it = json->find("ProxyServer"); it != json->end() && it->is_string())
        setting.server = QString::fromStdString(it->get<std::string>());
    return setting;
}

void SystemProxyValues::writeStandIn(const SystemProxySetting& setting)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ProxyEnable"] = setting.enabled ? 1 : 0;
    if (!setting.server.isEmpty())
        json["ProxyServer"] = setting.server.toStdString();
    const QString path = standInPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(json.dump(2));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace app
