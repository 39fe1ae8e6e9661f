/*
 * Turns a subscription into a configuration file and brings the core up with it. loadIntoCore
 * generates the text, adapts it with postProcessConfig, saves it, has the core load it, and
 * deletes the file once the core has settled. The adaptation edits the text by line positions and
 * does not parse the YAML, so comments and formatting outside the edited places survive. The calls
 * to other services that tests may want to replace go through the seams, which restoreDefaultSeams
 * fills.
 */
#include "proxy/core_config_loader.h"

#include "log/log.h"
#include "panel/network_service.h"
#include "platform/private_files.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/pre_proxy_service.h"
#include "proxy/subscription_service.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <cstring>
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>
#include <stdexcept>

namespace app {

namespace {

constexpr auto kTag = u"ProxyService";
void log(const QString& message) { logLine(kTag, message); }

// Appended as it stands, so its "dns:" must begin in the first column: that makes it a top-level
// key and lets a later search find it.
QString defaultDnsBlock()
{
    return QStringLiteral(
        "\n"
        "# DNS 配置（由 Vemra 自动添加）\n"
        "dns:\n"
        "  enable: true\n"
        "  ipv6: false\n"
        "  listen: 127.0.0.1:1053\n"
        "  enhanced-mode: fake-ip\n"
        "  fake-ip-range: 198.18.0.1/16\n"
        "  default-nameserver:\n"
        "    - 223.5.5.5\n"
        "    - 119.29.29.29\n"
        "  proxy-server-nameserver:\n"
        "    - https://doh.pub/dns-query\n"
        "    - https://dns.alidns.com/dns-query\n"
        "  nameserver:\n"
        "    - https://doh.pub/dns-query\n"
        "    - https://dns.alidns.com/dns-query\n"
        "  fallback:\n"
        "    - tls://8.8.4.4\n"
        "    - tls://1.1.1.1\n"
        "  fallback-filter:\n"
        "    geoip: true\n"
        "    geoip-code: CN\n");
}

QString tunBlock(const QString& flag)
{
    return QStringLiteral(
               "\n"
               "# TUN 配置（由 Vemra 自动添加）\n"
               "tun:\n"
               "  enable: %1\n"
               "  device: Vemra\n"
               "  stack: gvisor\n"
               "  auto-route: true\n"
               "  dns-hijack:\n"
               "    - any:53\n")
        .arg(flag);
}

}  // namespace

// Gives the position of the first line, at or after the given position, that begins with the
// prefix, or -1. For "a\ndns:" and the prefix "dns:" the line feed is byte 2, thus character 1,
// and the result is 2.
qsizetype CoreConfigLoader::lineStartingWith(QStringView text, QStringView prefix, qsizetype from)
{
    // Lines end at "\n" only, as for "^" in a multi-line QRegularExpression.
    const auto startsLine = [&](qsizetype at) {
        // The length is compared first because sliced() must not reach past the end; after a final
        // line feed nothing is left of the text.
        return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()) == prefix;
    };
    from = std::max<qsizetype>(from, 0);
    if (from > text.size())
        return -1;
    // A starting position in the middle of a line is no line start, even if the prefix happens to
    // stand there.
    if ((from == 0 || text[from - 1] == u'\n') && startsLine(from))
        return from;
    // The line feeds are found by memchr over the bytes of the UTF-16 text: much faster on a text of
    // megabytes than a call per line. A byte 0x0A may also be half of another character; only a
    // character that is "\n" counts.
    const char* bytes = reinterpret_cast<const char*>(text.utf16());
    const size_t total = static_cast<size_t>(text.size()) * sizeof(char16_t);
    // Offsets count bytes here, two to a character, while the results count characters; the
    // division and multiplication by sizeof(char16_t) convert between them.
    for (size_t offset = static_cast<size_t>(from) * sizeof(char16_t); offset < total;) {
        const void* hit = std::memchr(bytes + offset, '\n', total - offset);
        if (!hit)
            return -1;
        const size_t byte = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
        const qsizetype index = static_cast<qsizetype>(byte / sizeof(char16_t));
        if (text[index] == u'\n') {
            if (startsLine(index + 1))
                return index + 1;
            offset = static_cast<size_t>(index + 1) * sizeof(char16_t);
        } else {
            // The byte belonged to another character, such as U+010A, whose low byte is 0x0A.
            // Going on one byte later is enough to pass it without skipping a real line feed.
            offset = byte + 1;
        }
    }
    return -1;
}

bool CoreConfigLoader::hasLineStartingWith(QStringView text, QStringView prefix)
{
    return lineStartingWith(text, prefix) >= 0;
}

namespace {

// Ends an unfinished last line first, so that the block can never be joined to it.
void appendBlock(QString& text, const QString& block)
{
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += block;
}

}  // namespace

CoreConfigLoader::CoreConfigLoader()
{
    restoreDefaultSeams();
}

void CoreConfigLoader::restoreDefaultSeams()
{
    // Starting from a fresh Seams also puts back what is not assigned below, such as the settle
    // time.
    _seams = Seams();
    // The lambda captures nothing on purpose: a coroutine's parameters live in its frame, but
    // captures live in the lambda object, which may be gone when the coroutine resumes.
    _seams.generate = [](Subscription subscription) -> QCoro::Task<QString> {
        co_return co_await SubscriptionService::instance().generateClashConfig(std::move(subscription));
    };
    // With this default, loadIntoCore passes false to postProcessConfig, so a TUN section it
    // appends is switched off.
    _seams.tunEnabled = [] { return false; };
    _seams.preProxyRunning = [] { return PreProxyService::instance().isRunning(); };
    _seams.refreshNetworkRouting = [] { NetworkService::instance().refreshProxyConfig(); };
}

CoreConfigLoader& CoreConfigLoader::instance()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto* loader = new CoreConfigLoader();
    return *loader;
}

QString CoreConfigLoader::configFilePath() { return DesktopCoreService::coreHomeDir() + QStringLiteral("/config.yaml"); }

QString CoreConfigLoader::preProxyConfigFilePath()
{
    return DesktopCoreService::coreHomeDir() + QStringLiteral("/preproxy_config.yaml");
}

// Adapts a generated configuration in three steps: controller port, DNS, TUN. Sections that are
// present are kept or adjusted, absent ones are appended at the end. A second pass over the result
// with the same flag changes nothing, as each step then finds its work done.
QString CoreConfigLoader::postProcessConfig(const QString& input, bool tunEnabled)
{
    QString text = input;
    const QString flag = tunEnabled ? QStringLiteral("true") : QStringLiteral("false");

    // 1. The controller: the app reaches it on 127.0.0.1:19090 only. Every match opens with the key and
    // ends within its line, so the expression is tried only where the key stands, on that line (the
    // text is megabytes long for a large subscription).
    {
        static const QRegularExpression controller(
            QStringLiteral("external-controller:[ \\t]*(?:127\\.0\\.0\\.1:9090|'127\\.0\\.0\\.1:9090'|"
                           "\"127\\.0\\.0\\.1:9090\")(?=[ \\t]*(?:#[^\\n]*)?$)"),
            QRegularExpression::MultilineOption);
        static constexpr QStringView key = u"external-controller:";
        std::vector<std::pair<qsizetype, qsizetype>> found;  // start and length of each match
        for (qsizetype at = text.indexOf(key); at >= 0;) {
            qsizetype lineEnd = text.indexOf(u'\n', at);
            if (lineEnd < 0)
                lineEnd = text.size();
            // The slice ends where the line ends, so "$" holds there, and the anchor option stops
            // the expression from searching further along the line. Positions in the match are
            // relative to the slice.
            const auto match = controller.match(QStringView(text).sliced(at, lineEnd - at), 0,
                                                QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch())
                found.emplace_back(at, match.capturedLength());
            at = text.indexOf(key, match.hasMatch() ? at + match.capturedLength() : at + 1);
        }
        if (!found.empty()) {
            // Replaced from the last match to the first: the new text may be longer or shorter
            // than the old (an unquoted address grows by one character), which would shift the
            // positions of the matches behind it.
            for (auto it = found.rbegin(); it != found.rend(); ++it)
                text.replace(it->first, it->second, QStringLiteral("external-controller: 127.0.0.1:19090"));
            log(QStringLiteral("external-controller 端口已替换为 19090"));
        }
    }

    // 2. DNS: a top-level "dns:" section of the template or a remote template is kept.
    log(QStringLiteral("处理 DNS 配置..."));
    // Only a "dns:" in the first column counts; an indented one belongs to another section and a
    // commented one is no key.
    if (hasLineStartingWith(text, u"dns:")) {
        log(QStringLiteral("✅ DNS 配置已存在（来自模板或远程规则）"));
    } else {
        log(QStringLiteral("⚠️ 未找到 DNS 配置，添加默认配置"));
        appendBlock(text, defaultDnsBlock());
        log(QStringLiteral("✅ 默认 DNS 配置已添加"));
    }

    // 3. TUN.
    if (hasLineStartingWith(text, u"tun:")) {
        log(QStringLiteral("更新现有 TUN 配置 (enable: %1)").arg(flag));
        static const QRegularExpression enable(QStringLiteral("^tun:[ \\t]*\\n[ \\t]*enable:[ \\t]*(true|false)"),
                                               QRegularExpression::MultilineOption);
        // A match starts a line with "tun:" and ends on the line after it: the expression is tried on
        // those two lines of each such line, in order. Gives the start and end of the first match.
        const auto findEnable = [&]() -> std::optional<std::pair<qsizetype, qsizetype>> {
            for (qsizetype at = lineStartingWith(text, u"tun:"); at >= 0; at = lineStartingWith(text, u"tun:", at + 1)) {
                // Without a line feed this is the last line of the text, so neither it nor a later
                // line can match.
                const qsizetype firstEnd = text.indexOf(u'\n', at);
                if (firstEnd < 0)
                    break;
                qsizetype secondEnd = text.indexOf(u'\n', firstEnd + 1);
                if (secondEnd < 0)
                    secondEnd = text.size();
                const auto match = enable.match(QStringView(text).sliced(at, secondEnd - at), 0,
                                                QRegularExpression::NormalMatch,
                                                QRegularExpression::AnchorAtOffsetMatchOption);
                if (match.hasMatch())
                    return std::make_pair(at, at + match.capturedEnd());
            }
            return std::nullopt;
        };
        // Both lines are rewritten as one piece, whatever blanks they held; the rest of the
        // section stays.
        if (const auto match = findEnable())
            text.replace(match->first, match->second - match->first, QStringLiteral("tun:\n  enable: ") + flag);
        if (!text.contains(QLatin1String("dns-hijack:"))) {
            log(QStringLiteral("添加 dns-hijack 配置"));
            // Searched again because the replacement may have moved the end: "tun:\n  enable:
            // true" is 19 characters long, with false it is 20. The match ends before its line's
            // feed, so the inserted text brings its own in front and leaves the old one to close
            // the last line.
            if (const auto again = findEnable())
                text.insert(again->second, QStringLiteral("\n  dns-hijack:\n    - any:53"));
        }
    } else {
        log(QStringLiteral("添加完整 TUN 配置 (enable: %1)").arg(flag));
        appendBlock(text, tunBlock(flag));
    }
    return text;
}

// Throws when the file cannot be written, which ends loadIntoCore before the core is touched. A
// text without "proxies:" is written all the same and only noted in the log.
void CoreConfigLoader::saveConfigFile(const QString& text)
{
    try {
        const QString path = configFilePath();  // the core home, made private when missing
        PrivateFiles::writeFile(path, text.toUtf8());
        appLog(QStringLiteral("配置文件已保存到: %1").arg(path));
        if (!text.contains(QLatin1String("proxies:")))
            log(QStringLiteral("⚠️ 配置中未找到 proxies: 部分！"));
    } catch (const std::exception& e) {
        appLog(QStringLiteral("保存配置文件失败: %1").arg(QString::fromUtf8(e.what())));
        throw;
    }
}

// Failures are logged and not passed on: by the time loadIntoCore calls this, the core has its
// configuration, and a file left behind must not turn that into a failed load. Files that do not
// exist are passed over.
void CoreConfigLoader::deleteConfigFiles(const QString& configPath)
{
    try {
        if (QFile::exists(configPath)) {
            if (!QFile::remove(configPath))
                throw std::runtime_error("无法删除 " + configPath.toStdString());
            log(QStringLiteral("🗑️ 已删除配置文件: %1").arg(configPath));
        }
        // Looked for beside the given file, so both paths follow from the one argument.
        const QString preProxy = QFileInfo(configPath).absolutePath() + QStringLiteral("/preproxy_config.yaml");
        if (QFile::exists(preProxy)) {
            if (!QFile::remove(preProxy))
                throw std::runtime_error("无法删除 " + preProxy.toStdString());
            log(QStringLiteral("🗑️ 已删除前置代理配置文件"));
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ 清理配置文件失败: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Neither generates nor saves a configuration: the file at configFilePath() has to be there
// already. The process must run before initClash, and setupConfig comes last. Unlike loadIntoCore,
// this passes a failure on to the caller after logging it.
QCoro::Task<void> CoreConfigLoader::startCore()
{
    try {
        log(QStringLiteral("桌面平台: 启动核心进程..."));
        auto& core = CoreController::instance();
        co_await core.start();
        co_await core.initClash();
        co_await core.setupConfig(configFilePath());
        log(QStringLiteral("桌面平台: 内核启动成功"));
    } catch (const std::exception& e) {
        log(QStringLiteral("启动Clash核心失败: %1").arg(QString::fromUtf8(e.what())));
        throw;
    }
}

// Reports failure by returning false, with the reason in the log; standard exceptions from the
// steps do not reach the caller. The gate may be null and markReady may be empty.
QCoro::Task<bool> CoreConfigLoader::loadIntoCore(Subscription subscription, ProxyOperationGate* gate,
                                                 std::function<void()> markReady)
{
    try {
        log(QStringLiteral("初始化内核以支持延迟测试..."));
        QString generated;
        {
            // The window spans the generation only. Its closing is awaited before the
            // configuration file is written or the core is addressed, so those steps run with the
            // window shut. Without a gate a default window stands in, and the code below stays the
            // same.
            ProxyOperationGate::GuestWindow window = gate ? gate->openToGuests() : ProxyOperationGate::GuestWindow();
            generated = co_await _seams.generate(subscription);
            co_await window.close();
        }
        // The TUN setting is read after the generation has ended, so a change made during that
        // wait still counts.
        saveConfigFile(postProcessConfig(generated, _seams.tunEnabled()));
        const QString path = configFilePath();
        auto& core = CoreController::instance();
        // A running pre-proxy means that the core process is already up and initialised, so only
        // the two start steps are left out; setupConfig and startListener follow in both cases.
        if (_seams.preProxyRunning()) {
            log(QStringLiteral("桌面平台: 核心已在运行（前置代理），直接更新配置"));
        } else {
            log(QStringLiteral("桌面平台: 启动核心进程..."));
            co_await core.start();
            co_await core.initClash();
        }
        log(QStringLiteral("桌面平台: 调用 setupConfig..."));
        // The text given back is only logged, as is the result of startListener below; what ends
        // the load early is an exception.
        const QString setup = co_await core.setupConfig(path);
        log(QStringLiteral("桌面平台: setupConfig 结果: %1").arg(setup));
        log(QStringLiteral("桌面平台: 启动 Listener 以加载代理节点..."));
        const bool listening = co_await core.startListener();
        log(QStringLiteral("桌面平台: startListener 结果: %1").arg(listening ? u"true" : u"false"));
        // The timer lives in the coroutine's frame and must be started before it is awaited, as
        // waiting on an inactive timer returns at once. The wait suspends this coroutine only; the
        // event loop keeps running.
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(_seams.settle);
        co_await qCoro(settle).waitForTimeout();
        // Deleted only after the settle time, since setupConfig was given a path and not the text.
        // A load that throws before this point leaves the files in place.
        deleteConfigFiles(path);
        // Called before the routing is refreshed, so that whatever the refresh triggers already
        // finds the core marked as ready.
        if (markReady)
            markReady();
        log(QStringLiteral("✅ 桌面内核已就绪，可以测试延迟"));
        log(QStringLiteral("🔄 通知 NetworkService 更新代理配置..."));
        _seams.refreshNetworkRouting();
        co_return true;
    } catch (const std::exception& e) {
        log(QStringLiteral("确保内核就绪失败: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}

}  // namespace app
