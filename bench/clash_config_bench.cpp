// Speed of the core configuration for a large subscription: 10,000 nodes of mixed protocols through the
// shipped rule template (group expansion with patterns, custom rules, the YAML writer), and the same
// followed by the post-processing and the write of "config.yaml".
//
// Target on the build machine: generating and writing the configuration within 100 ms.
#include "log/log.h"
#include "platform/standard_paths.h"
#include "proxy/clash_config_service.h"
#include "proxy/core_config_loader.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription_service.h"

#include "fixed_iterations.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using app::ClashConfigService;
using Json = nlohmann::ordered_json;

constexpr int kNodes = 10000;

// Builds the same list on every call, so runs can be compared. The protocol follows i % 4, which
// gives 2,500 nodes of each of the four, the region follows i % 5 and the suffix i % 7. These
// periods share no factor, so protocol, region and suffix come in every combination, repeating
// after 140 nodes.
QList<app::ProxyNode> nodes()
{
    static const char* regions[] = {"香港", "日本", "美国", "新加坡", "台湾"};
    QList<app::ProxyNode> list;
    list.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        // The index keeps each name unique. Node 7 becomes "美国 7 JP" (7 % 5 = 2, 7 % 7 = 0) and,
        // as 7 % 4 = 3, a trojan node; only multiples of 7 get JP.
        const QString name = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(regions[i % 5])).arg(i).arg(i % 7 ? u"HK" : u"JP");
        const QString server = QStringLiteral("node%1.example.com").arg(i);
        switch (i % 4) {
        case 0:
            list << app::ProxyNode(QString::number(i), name, QStringLiteral("ss"), server, 8388, QStringLiteral("pass%1").arg(i),
                                   QStringLiteral("aes-256-gcm"));
            break;
        case 1:
            list << app::ProxyNode(QString::number(i), name, QStringLiteral("vmess"), server, 443,
                                   QStringLiteral("0b7d6d2c-1111-4a4a-9d9d-123456789abc"), QString(),
                                   Json{{"tls", true}, {"network", "ws"}, {"ws-path", "/ws"}, {"ws-host", "cdn.example.com"}});
            break;
        case 2:
            list << app::ProxyNode(QString::number(i), name, QStringLiteral("vless"), server, 443,
                                   QStringLiteral("1b7d6d2c-1111-4a4a-9d9d-123456789abc"), QString(),
                                   Json{{"security", "reality"}, {"pbk", "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"},
                                        {"sid", "6ba85179"}, {"sni", "www.example.com"}, {"fp", "chrome"}});
            break;
        default:
            list << app::ProxyNode(QString::number(i), name, QStringLiteral("trojan"), server, 443, QStringLiteral("pw%1").arg(i),
                                   QString(), Json{{"sni", "t.example.com"}});
        }
    }
    return list;
}

// Prepares the shared service for the cases that generate a configuration. Google Benchmark may
// call a case function several times while it settles on an iteration count, and several cases
// call this, so the work is done on the first call only.
void configure()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    auto& service = ClashConfigService::instance();
    // The shipped template: without it the service would fall back to its small built-in configuration
    // (no pattern groups) and the figures would measure something else.
    const std::filesystem::path asset = std::filesystem::path(PENDRIX_SOURCE_DIR) / "assets/data/r.dat";
    if (!std::filesystem::exists(asset)) {
        std::fprintf(stderr, "clash_config_bench: the rule template %s is missing\n", asset.string().c_str());
        std::exit(1);
    }
    // The loader is a coroutine: an exception thrown in it is kept in the task and comes out where
    // the task is awaited, not where the loader is called.
    service.setTemplateLoader([asset]() -> QCoro::Task<QString> {
        QFile file(QString::fromStdString(asset.string()));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("template missing");
        co_return QString::fromUtf8(file.readAll());
    });
    service.setSettingsProvider([] { return app::GenerationSettings{}; });
    // Three rules of different types with three different targets; the last also carries a fourth
    // field, no-resolve.
    service.setCustomRulesProvider([] {
        return QStringList{QStringLiteral("DOMAIN-SUFFIX,ads.example,REJECT"), QStringLiteral("DOMAIN,x.example,PROXY"),
                           QStringLiteral("IP-CIDR,10.0.0.0/8,DIRECT,no-resolve")};
    });
}

void BM_GenerateConfig10k(benchmark::State& state)
{
    configure();
    // Built before the loop, so making the 10,000 nodes is not part of the measured time.
    const auto list = nodes();
    size_t bytes = 0;
    for (auto _ : state) {
        // waitFor() spins an event loop until the coroutine is finished, which is why main()
        // creates a QCoreApplication first.
        const QString text = QCoro::waitFor(ClashConfigService::instance().generateFromNodes(list));
        bytes = static_cast<size_t>(text.size());
        benchmark::DoNotOptimize(text);
    }
    // QString::size() counts UTF-16 units, so a Chinese character of a node name adds one here but
    // three bytes in UTF-8. The figure is that of the last iteration.
    state.counters["yaml_chars"] = static_cast<double>(bytes);
}

void BM_GeneratePostProcessAndSave10k(benchmark::State& state)
{
    configure();
    // Stands in as the home directory while this case runs and is removed with its contents when
    // the function returns. The overrides are process-wide, so they are cleared at the end, before
    // the directory goes; later cases would otherwise inherit a path that no longer exists.
    QTemporaryDir home;
    app::StandardPaths::Overrides overrides;
    overrides.home = home.path();
    app::StandardPaths::setOverrides(overrides);
    const auto list = nodes();
    for (auto _ : state) {
        const QString text = QCoro::waitFor(ClashConfigService::instance().generateFromNodes(list));
        app::CoreConfigLoader::saveConfigFile(app::CoreConfigLoader::postProcessConfig(text, true));
    }
    app::StandardPaths::clearOverrides();
}

// The parts of one generation, to see where the time goes.
void BM_PartProxyEntries10k(benchmark::State& state)
{
    const auto list = nodes();
    for (auto _ : state) {
        // A fresh array in each iteration, so every pass appends all 10,000 entries from empty;
        // growing and freeing it are part of the figure.
        Json proxies = Json::array();
        for (const auto& node : list)
            proxies.push_back(ClashConfigService::proxyFromNode(node));
        benchmark::DoNotOptimize(proxies);
    }
}

// Generates a full configuration and parses it back, so the cases for single parts work on the
// document the service really produces. This is slow, so callers do it before their timed loop.
Json generatedDocument()
{
    configure();
    const QString text = QCoro::waitFor(ClashConfigService::instance().generateFromNodes(nodes()));
    return app::SubscriptionService::readPlainYaml(text);
}

void BM_PartFilterGroups10k(benchmark::State& state)
{
    const Json document = generatedDocument();
    std::vector<std::string> names;
    for (const auto& p : document["proxies"])
        names.push_back(p["name"].get<std::string>());
    // M lists two other groups and DIRECT by name, A has no list at all, and H, J and U select by
    // a pattern between slashes. Each pattern offers a Chinese region name or a Latin code, and is
    // tried against the 10,000 names collected above.
    const Json groups = Json::parse(R"([{"name": "M", "proxies": ["A", "H", "DIRECT"]}, {"name": "A"},
        {"name": "H", "proxies": ["/港|hk/"]}, {"name": "J", "proxies": ["/日本|jp/"]}, {"name": "U", "proxies": ["/美国|us/"]}])");
    for (auto _ : state)
        benchmark::DoNotOptimize(ClashConfigService::filterProxyGroups(groups, names));
}

// Times the conversion to YAML text alone, with no generation and no file written.
void BM_PartWriteYaml10k(benchmark::State& state)
{
    const Json document = generatedDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(ClashConfigService::writeYaml(document));
}

// The parts run for the library's default time and the two whole generations for at least two
// seconds, unless a fixed iteration count is set, which then applies to all five.
BENCHMARK(BM_PartProxyEntries10k)->Unit(benchmark::kMillisecond)->Apply(bench::defaultTime);
BENCHMARK(BM_PartFilterGroups10k)->Unit(benchmark::kMillisecond)->Apply(bench::defaultTime);
BENCHMARK(BM_PartWriteYaml10k)->Unit(benchmark::kMillisecond)->Apply(bench::defaultTime);
BENCHMARK(BM_GenerateConfig10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_GeneratePostProcessAndSave10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The generator logs its steps; the figures measure the generation, not the console.
    app::setLogFunction([](const std::optional<QString>&, std::optional<int>) {});
    // Initialize() takes the flags it knows out of argv, so whatever is left is a mistyped or
    // unknown argument and ends the run with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
