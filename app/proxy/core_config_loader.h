#pragma once

#include "proxy/proxy_operation_gate.h"
#include "proxy/subscription.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace app {

// The road from a generated configuration to the running core: the post-processing of the text
// (controller port, default DNS block, TUN block), the configuration files in the core home, the
// core start of connect, and the loading of a subscription's configuration into the core without
// connecting (ensure-core-ready). ProxyService owns the state (its subscription, isCoreReady) and
// calls these steps.
class CoreConfigLoader {
public:
    struct Seams {
        // The configuration text of a subscription.
        std::function<QCoro::Task<QString>(Subscription)> generate;
        // The TUN switch, read when the text is post-processed.
        std::function<bool()> tunEnabled;
        // Whether the pre-proxy core runs (its configuration is then replaced in the same process).
        std::function<bool()> preProxyRunning;
        // Has the panel transport decide its routing again.
        std::function<void()> refreshNetworkRouting;
        // The pause after startListener before the files are deleted.
        std::chrono::milliseconds settle{500};
    };

    static CoreConfigLoader& instance();

    static QString configFilePath();
    static QString preProxyConfigFilePath();

    // The adjusted text; the input is not changed and nothing can fail.
    static QString postProcessConfig(const QString& text, bool tunEnabled);
    // Whether a line of the text starts with the prefix (lines end at "\n"): what a multi-line
    // QRegularExpression "^prefix" finds, without running one over a long text.
    static bool hasLineStartingWith(QStringView text, QStringView prefix);
    // The first position at or after `from` that starts a line with the prefix; -1 when there is none.
    static qsizetype lineStartingWith(QStringView text, QStringView prefix, qsizetype from = 0);
    // Writes "config.yaml" whole (UTF-8, replacing the file); throws on a write failure.
    static void saveConfigFile(const QString& text);
    // Deletes "config.yaml" at the path and "preproxy_config.yaml" beside it; never throws.
    static void deleteConfigFiles(const QString& configPath);

    // Launches the core, sends initClash and loads "config.yaml"; throws when the core cannot be
    // started.
    QCoro::Task<void> startCore();

    // Steps of ensure-core-ready after ProxyService has stored the subscription and found the core not
    // ready: generate, post-process and save the configuration, load it into the core (a new core, or
    // the running pre-proxy core), start the listener, delete the files, then call markReady (which
    // sets isCoreReady) and have the transport re-decide its routing. False on any failure.
    // The generation runs with the turn that the caller holds at `gate` open to the pre-proxy's
    // launch (the rule template may be downloaded through it); none when the caller holds no turn.
    QCoro::Task<bool> loadIntoCore(Subscription subscription, ProxyOperationGate* gate, std::function<void()> markReady);

    Seams& seams() { return _seams; }
    // The seams as the process starts with them.
    void restoreDefaultSeams();

private:
    CoreConfigLoader();
    Seams _seams;
};

}  // namespace app
