// Parsing speed and memory of large subscriptions: a Base64 list of 10,000 share links and a Clash
// YAML document of 10,000 proxies, from the fetched body to the Subscription, and the decoded list of
// share links alone turned into nodes (its instructions are counted by bench/instructions.sh).
//
// Targets on the build machine: the share-link list within 100 ms, the YAML document within
// 60 ms, each growing the process by at most 64 MB. Beside them: libyaml's event parser alone over
// the same YAML text (the floor of any reading with the parser), the proxies reader alone (the
// text turned into entries, without the nodes), the quick reader alone over both forms, and the
// parser's road alone; and two hostile documents whose aliases would expand to gigabytes, refused at
// the reader's bounds (targets: within 100 ms and 64 MB each). The counters "rss_peak_growth_MB" (peak
// resident set during the runs, over the resident set before them) and "rss_growth_MB" (what
// stays afterwards) give the memory side.
#include "log/log.h"
#include "proxy/clash_proxy_fast_reader.h"
#include "proxy/clash_proxy_reader.h"
#include "proxy/subscription_service.h"
#include "fixed_iterations.h"
#include "subscription_fixtures.h"

#include <yaml.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <malloc.h>

#include <fstream>
#include <string>

namespace {

using app::SubscriptionService;

constexpr int kNodes = 10000;

// Resident and peak resident set of this process in bytes (Linux /proc).
long long statusValue(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size())) * 1024;  // the values are in kB
    }
    return 0;
}

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

class MemoryWatch
{
public:
    MemoryWatch()
    {
        malloc_trim(0);  // hand back what earlier runs freed, so that reuse does not hide growth
        resetPeak();
        before = statusValue("VmRSS");
    }
    void report(benchmark::State& state) const
    {
        constexpr double mb = 1024.0 * 1024.0;
        state.counters["rss_peak_growth_MB"] = static_cast<double>(statusValue("VmHWM") - before) / mb;
        state.counters["rss_growth_MB"] = static_cast<double>(statusValue("VmRSS") - before) / mb;
    }

private:
    long long before = 0;
};

QString pick(const char* const* names, int count, int i)
{
    return QString::fromUtf8(names[i % count]);
}

// 10,000 share links of the eight schemes, with Chinese names and the usual parameters, one a line.
QByteArray shareLinkText()
{
    static const char* const regions[] = {"香港", "日本", "新加坡", "美国", "台湾", "韩国"};
    QByteArray links;
    for (int i = 0; i < kNodes; ++i) {
        const QString name = QStringLiteral("%1 %2 | 1x").arg(pick(regions, 6, i)).arg(i, 4, 10, QLatin1Char('0'));
        const QByteArray escaped = QUrl::toPercentEncoding(name);
        const QByteArray host = "node" + QByteArray::number(i) + ".example.com";
        const QByteArray uuid = "b831381d-6324-4d53-ad4f-" + QByteArray::number(100000000000LL + i);
        switch (i % 8) {
        case 0:
            links += "ss://" + QByteArray("aes-256-gcm:pw" + QByteArray::number(i)).toBase64() + "@" + host
                + ":8388#" + escaped;
            break;
        case 1: {
            const QByteArray json = R"({"v":"2","ps":")" + name.toUtf8() + R"(","add":")" + host
                + R"(","port":"443","id":")" + uuid
                + R"(","aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.com","path":"/ray","tls":"tls","sni":"cdn.example.com"})";
            links += "vmess://" + json.toBase64();
            break;
        }
        case 2:
            links += "vless://" + uuid + "@" + host
                + ":443?encryption=none&security=reality&sni=www.microsoft.com&fp=chrome&flow=xtls-rprx-vision&type=tcp&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid=6ba85179e30d4fc2#"
                + escaped;
            break;
        case 3:
            links += "trojan://pw" + QByteArray::number(i) + "@" + host + ":443?sni=" + host
                + "&type=ws&path=%2Ftrojan&host=" + host + "#" + escaped;
            break;
        case 4:
            links += "hy2://pw" + QByteArray::number(i) + "@" + host
                + ":443?sni=" + host + "&insecure=1&obfs=salamander&obfs-password=secret#" + escaped;
            break;
        case 5:
            links += "hysteria://" + host + ":36712?protocol=udp&auth=pw" + QByteArray::number(i) + "&peer=" + host
                + "&upmbps=50&downmbps=100#" + escaped;
            break;
        case 6:
            links += "tuic://" + uuid + ":pw@" + host
                + ":443?sni=" + host + "&congestion_control=bbr&udp_relay_mode=native&alpn=h3#" + escaped;
            break;
        default:
            links += "anytls://pw" + QByteArray::number(i) + "@" + host + ":443?sni=" + host + "#" + escaped;
            break;
        }
        links += "\r\n";
    }
    return links;
}

// The list as a panel serves it: Base64 of the whole text.
QByteArray shareLinkBody()
{
    return shareLinkText().toBase64();
}

void parseBody(benchmark::State& state, const QByteArray& body, const char* contentType)
{
    const QString type = QString::fromLatin1(contentType);
    MemoryWatch memory;
    qsizetype nodes = 0;
    for (auto _ : state) {
        const QString document = SubscriptionService::documentFromBody(body, type);
        const app::Subscription subscription = SubscriptionService::subscriptionFromDocument(document);
        nodes = subscription.nodes().size();
        benchmark::DoNotOptimize(nodes);
    }
    memory.report(state);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    if (nodes != kNodes)
        state.SkipWithError("wrong node count");
}

void BM_Base64ShareLinks10k(benchmark::State& state)
{
    static const QByteArray body = shareLinkBody();
    parseBody(state, body, "text/plain");
}

// The decoded list alone: 10,000 share links turned into nodes.
void BM_ShareLinksToNodes10k(benchmark::State& state)
{
    static const QString text = QString::fromUtf8(shareLinkText());
    qsizetype nodes = 0;
    for (auto _ : state) {
        const QList<app::ProxyNode> list = SubscriptionService::parseSubscription(text);
        nodes = list.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    if (nodes != kNodes)
        state.SkipWithError("wrong node count");
}

void BM_ClashYamlInline10k(benchmark::State& state)
{
    static const QByteArray body = subscription_fixtures::inlineYamlBody(kNodes);
    parseBody(state, body, "text/yaml; charset=utf-8");
}

void BM_ClashYamlBlock10k(benchmark::State& state)
{
    static const QByteArray body = subscription_fixtures::blockYamlBody(kNodes);
    parseBody(state, body, "application/octet-stream");
}

// libyaml's parser alone: every event of the text, nothing built.
void BM_LibyamlEventsAlone10k(benchmark::State& state)
{
    static const QByteArray body = subscription_fixtures::inlineYamlBody(kNodes);
    size_t events = 0;
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(body.constData()),
                                     static_cast<size_t>(body.size()));
        events = 0;
        for (bool done = false; !done;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) {
                state.SkipWithError("libyaml failed");
                break;
            }
            done = event.type == YAML_STREAM_END_EVENT;
            yaml_event_delete(&event);
            ++events;
        }
        yaml_parser_delete(&parser);
        benchmark::DoNotOptimize(events);
    }
    state.counters["events"] = static_cast<double>(events);
}

// The proxies reader alone (the quick road where it applies): the text turned into entries.
void BM_ClashProxyReaderAlone10k(benchmark::State& state)
{
    static const std::string body = subscription_fixtures::inlineYamlBody(kNodes).toStdString();
    size_t entries = 0;
    for (auto _ : state) {
        const app::ClashProxyReader::Result read = app::ClashProxyReader::read(body);
        entries = read.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// The quick reader alone, over the flow and the block form.
void quickReader(benchmark::State& state, const std::string& body)
{
    size_t entries = 0;
    for (auto _ : state) {
        const std::optional<app::ClashProxyReader::Result> read = app::ClashProxyFastReader::read(body);
        if (!read) {
            state.SkipWithError("the quick reader declined the text");
            break;
        }
        entries = read->entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void BM_ClashProxyFastReaderInline10k(benchmark::State& state)
{
    static const std::string body = subscription_fixtures::inlineYamlBody(kNodes).toStdString();
    quickReader(state, body);
}

void BM_ClashProxyFastReaderBlock10k(benchmark::State& state)
{
    static const std::string body = subscription_fixtures::blockYamlBody(kNodes).toStdString();
    quickReader(state, body);
}

// The parser's road alone: libyaml's events turned into entries.
void BM_ClashProxyParserAlone10k(benchmark::State& state)
{
    static const std::string body = subscription_fixtures::inlineYamlBody(kNodes).toStdString();
    size_t entries = 0;
    for (auto _ : state) {
        const app::ClashProxyReader::Result read = app::ClashProxyReader::readWithParser(body);
        entries = read.entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// Hostile documents whose aliases would expand to gigabytes, through the whole road from the fetched
// body to the (empty) Subscription: refused at the reader's bounds. The peak growth is what refusing
// them costs.
void refusedBody(benchmark::State& state, const QByteArray& body)
{
    MemoryWatch memory;
    qsizetype nodes = 0;
    for (auto _ : state) {
        const QString document = SubscriptionService::documentFromBody(body, QStringLiteral("text/yaml"));
        nodes = SubscriptionService::subscriptionFromDocument(document).nodes().size();
        benchmark::DoNotOptimize(nodes);
    }
    memory.report(state);
    state.counters["body_MB"] = static_cast<double>(body.size()) / (1024.0 * 1024.0);
    if (nodes != 0)
        state.SkipWithError("the hostile document was taken");
}

// One anchor on a 1 MB scalar, one entry that refers to it 3,000 times (3 GB if copied).
void BM_AliasBombRefused(benchmark::State& state)
{
    static const QByteArray body = subscription_fixtures::aliasBombBody(3000);
    refusedBody(state, body);
}

// Nine levels of ten aliases each over ten short texts (10^10 values if copied).
void BM_BillionLaughsRefused(benchmark::State& state)
{
    static const QByteArray body = subscription_fixtures::laughsBody(9);
    refusedBody(state, body);
}

BENCHMARK(BM_ShareLinksToNodes10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_Base64ShareLinks10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashYamlInline10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashYamlBlock10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_LibyamlEventsAlone10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashProxyReaderAlone10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashProxyFastReaderInline10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashProxyFastReaderBlock10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_ClashProxyParserAlone10k)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_AliasBombRefused)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);
BENCHMARK(BM_BillionLaughsRefused)->Unit(benchmark::kMillisecond)->Apply(bench::twoSeconds);

}  // namespace

int main(int argc, char** argv)
{
    // The parsers log every accepted YAML node; the figures measure the parsing, not the console.
    app::setLogFunction([](const std::optional<QString>&, std::optional<int>) {});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
