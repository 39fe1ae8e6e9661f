#include "proxy/system_proxy_values.h"

#include "platform/bounded_json.h"
#include "platform/standard_paths.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <mutex>
#include <stdexcept>

#ifdef Q_OS_WIN
#include "app_build_config.h"
#include "platform/win/system_proxy_win.h"
#endif

namespace app {

namespace {

SystemProxyValues* replacement = nullptr;

std::vector<unsigned short> portList(const QList<int>& ports)
{
    std::vector<unsigned short> out;
    for (const int port : ports) {
        if (port > 0 && port <= 65535)
            out.push_back(static_cast<unsigned short>(port));
    }
    return out;
}

// A JSON object from one of the stand-in's files: empty when the file is missing or holds no
// object; throws when it exists but cannot be read.
std::optional<nlohmann::ordered_json> readObject(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    auto json = BoundedJson::tryParse(file.readAll());
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

void writeObject(const QString& path, const nlohmann::ordered_json& json)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(json.dump(2));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

SystemProxyState stateOf(const nlohmann::ordered_json& json)
{
    SystemProxyState state;
    if (const auto it = json.find("ProxyEnable"); it != json.end() && it->is_number_integer())
        state.enable = static_cast<std::uint32_t>(it->get<long long>());
    if (const auto it = json.find("ProxyServer"); it != json.end() && it->is_string())
        state.server = it->get<std::string>();
    return state;
}

void putState(nlohmann::ordered_json& json, const SystemProxyState& state)
{
    if (state.enable)
        json["ProxyEnable"] = *state.enable;
    if (state.server)
        json["ProxyServer"] = *state.server;
}

// The stand-in of the registry values, one JSON file each for the values and for the user's kept
// values, written whole (a crash leaves the old file or the new one).
class StandInStore final : public SystemProxyStore {
public:
    // The files of the application-support folder as it is at each call.
    StandInStore() = default;
    // These files, whatever the folder becomes (read on another thread).
    StandInStore(QString valuesPath, QString savedPath)
        : _valuesPath(std::move(valuesPath))
        , _savedPath(std::move(savedPath))
    {
    }

    SystemProxyState current() override
    {
        const auto json = readObject(valuesPath());
        return json ? stateOf(*json) : SystemProxyState{};
    }

    void writeServer(const std::optional<std::string>& server) override
    {
        SystemProxyState state = current();
        state.server = server;
        writeState(state);
    }

    void writeEnable(const std::optional<std::uint32_t>& enable) override
    {
        SystemProxyState state = current();
        state.enable = enable;
        writeState(state);
    }

    std::optional<SavedSystemProxy> saved() override
    {
        const auto json = readObject(savedPath());
        if (!json)
            return std::nullopt;
        const auto ours = json->find("Ours");
        if (ours == json->end() || !ours->is_string())
            return std::nullopt;
        return SavedSystemProxy{stateOf(*json), ours->get<std::string>()};
    }

    void save(const SavedSystemProxy& saved) override
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        putState(json, saved.user);
        json["Ours"] = saved.ours;
        writeObject(savedPath(), json);
    }

    void forgetSaved() override
    {
        QFile file(savedPath());
        if (file.exists() && !file.remove())
            throw std::runtime_error(file.errorString().toStdString());
    }

    void announce() noexcept override {}

private:
    QString valuesPath() const { return _valuesPath.isEmpty() ? SystemProxyValues::standInPath() : _valuesPath; }
    QString savedPath() const { return _savedPath.isEmpty() ? SystemProxyValues::savedStandInPath() : _savedPath; }

    void writeState(const SystemProxyState& state)
    {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        putState(json, state);
        writeObject(valuesPath(), json);
    }

    QString _valuesPath;
    QString _savedPath;
};

// The platform's values as they are now, for use on another thread.
std::unique_ptr<SystemProxyStore> fixedPlatformStore()
{
#ifdef Q_OS_WIN
    return std::make_unique<windows::RegistrySystemProxyStore>(SystemProxyValues::savedRegistryKey());
#else
    return std::make_unique<StandInStore>(SystemProxyValues::standInPath(), SystemProxyValues::savedStandInPath());
#endif
}

// What switchOffNow needs, prepared on the GUI thread by each switch; its lock is held by every switch
// of the platform's values, so that a switch of the GUI thread and one of another thread never meet.
struct PreparedSwitchOff {
    std::timed_mutex lock;
    std::unique_ptr<SystemProxyStore> store;
    std::vector<unsigned short> ports;

    static PreparedSwitchOff& instance()
    {
        static auto* prepared = new PreparedSwitchOff();  // never freed: used up to the end
        return *prepared;
    }
    // With the lock held.
    void prepare(const std::vector<unsigned short>& ownPorts)
    {
        store = fixedPlatformStore();
        ports = ownPorts;
    }
};

}  // namespace

SystemProxyValues::SystemProxyValues()
#ifdef Q_OS_WIN
    : _store(std::make_unique<windows::RegistrySystemProxyStore>(savedRegistryKey()))
#else
    : _store(std::make_unique<StandInStore>())
#endif
{
}

SystemProxyValues::~SystemProxyValues() = default;

SystemProxyValues& SystemProxyValues::instance()
{
    if (replacement)
        return *replacement;
    static auto* values = new SystemProxyValues();
    return *values;
}

void SystemProxyValues::setInstance(SystemProxyValues* values) { replacement = values; }

QString SystemProxyValues::standInPath() { return StandardPaths::applicationSupport() + QStringLiteral("/system_proxy.json"); }

QString SystemProxyValues::savedStandInPath()
{
    return StandardPaths::applicationSupport() + QStringLiteral("/system_proxy_saved.json");
}

#ifdef Q_OS_WIN
std::wstring SystemProxyValues::savedRegistryKey()
{
    return L"Software\\" + QString::fromUtf8(build::kCompanyName).toStdWString() + L"\\"
        + QString::fromUtf8(build::kProductName).toStdWString() + L"\\SavedSystemProxy";
}
#endif

QCoro::Task<void> SystemProxyValues::switchOn(QString server, QList<int> ownPorts)
{
    PreparedSwitchOff& prepared = PreparedSwitchOff::instance();
    const std::lock_guard guard(prepared.lock);
    const std::vector<unsigned short> ports = portList(ownPorts);
    prepared.prepare(ports);
    switchSystemProxyOn(*_store, server.toStdString(), ports);
    co_return;
}

QCoro::Task<SystemProxyOff> SystemProxyValues::switchOff(QList<int> ownPorts)
{
    PreparedSwitchOff& prepared = PreparedSwitchOff::instance();
    const std::lock_guard guard(prepared.lock);
    const std::vector<unsigned short> ports = portList(ownPorts);
    prepared.prepare(ports);
    co_return switchSystemProxyOff(*_store, ports);
}

bool SystemProxyValues::switchOffNow() noexcept
{
    PreparedSwitchOff& prepared = PreparedSwitchOff::instance();
    // A switch of the GUI thread takes a few file or registry writes; one that does not end is not
    // waited for.
    std::unique_lock guard(prepared.lock, std::defer_lock);
    if (!guard.try_lock_for(std::chrono::milliseconds(500)) || !prepared.store)
        return false;
    try {
        switchSystemProxyOff(*prepared.store, prepared.ports);
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<SystemProxySetting> SystemProxyValues::read()
{
    const SystemProxyState state = _store->current();
    co_return SystemProxySetting{state.enable.value_or(0) != 0, QString::fromStdString(state.server.value_or(std::string()))};
}

QCoro::Task<void> SystemProxyValues::writeEnabled(bool enabled)
{
    _store->writeEnable(enabled ? 1u : 0u);
    co_return;
}

QCoro::Task<void> SystemProxyValues::writeServer(QString server)
{
    _store->writeServer(server.isEmpty() ? std::nullopt : std::optional<std::string>(server.toStdString()));
    co_return;
}

}  // namespace app
