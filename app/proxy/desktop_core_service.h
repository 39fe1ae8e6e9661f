#pragma once

#include "platform/process_launcher.h"
#include "proxy/core_interface.h"
#include "proxy/core_request.h"
#include "proxy/one_shot.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace app {

// Owns the proxy core: the child process (found beside the host executable, started with the link
// port as its only argument, watched for a quick crash, stopped on request) and the local link it
// connects back to (a TCP server on 127.0.0.1 speaking one JSON object per line).
//
// The link accepts a connection only while a launch waits for its core, only from the core process
// that this launch started (the owner of the peer's socket, asked of the system), and only the first
// one; any other local connection is closed at once and the launch goes on waiting, so that no other
// process can take the core's place or read what is sent to it.
class DesktopCoreService : public QObject, public CoreInterface {
    Q_OBJECT
public:
    // The waits of the link and the process. Every wait runs on the process clock.
    struct Timings {
        std::chrono::milliseconds connectBack{15000};    // launch: the core connects back
        std::chrono::milliseconds connectionWait{10000};  // a call waits for a connected core
        std::chrono::milliseconds reply{30000};           // default reply time-out
        std::chrono::milliseconds changeProxyReply{3000};
        std::chrono::milliseconds asyncTestDelayReply{6000};
        std::chrono::milliseconds staleKillSettle{200};  // after a stale core was killed
        std::chrono::milliseconds quickCrash{500};       // an error exit before this is a blocked core
    };

    static DesktopCoreService& instance();

    const Timings& timings() const { return _timings; }

    // --- the core process ---

    // Starts the core and waits until it has connected back; "" on success, throws with the launch
    // error otherwise.
    QCoro::Task<QString> startCore();
    QCoro::Task<void> launchCore();
    // Closes the link, ends every waiting request with no result and kills the process. Always true.
    QCoro::Task<bool> stopCore();
    // Ends cores of the same executable name left over from an earlier run; never fails.
    QCoro::Task<void> killStaleCore(QString executablePath);
    bool hasProcess() const { return _process != nullptr; }
    qint64 processId() const;

    // The product word of a reverse-domain identifier.
    static QString coreAppLabel(const QString& identifier);
    // "arm64" when "PROCESSOR_ARCHITECTURE" names an ARM processor, else "amd64".
    static QString cpuArchitecture();
    // "<Label>Core.exe" or "<Label>Core_arm64.exe".
    static QString coreExecutableName(const QString& identifier, const QString& architecture);
    static QString coreExecutableName();
    // The core executable beside the host executable (without ".exe" where programs carry no suffix).
    static QString corePath();
    // "<user profile>/.config/mihomo", created with its parents when missing.
    static QString coreHomeDir();

    // --- the link ---

    // Binds the link server on 127.0.0.1 (a port of the system's choice) once per process; throws
    // when it cannot be bound.
    void startServer();
    bool isServerStarted() const { return _serverStarted; }
    quint16 serverPort() const;
    // A core is connected (the connection signal has completed).
    bool isConnected() const;
    void closeConnection();
    void completePending();

    QCoro::Task<std::optional<nlohmann::ordered_json>> invoke(ActionMethod method, std::optional<QString> data,
                                                               std::optional<std::chrono::milliseconds> timeout) override;

    // For tests: shorter waits.
    void setTimings(const Timings& timings) { _timings = timings; }

signals:
    // Every event of the core, in arrival order.
    void coreEvent(const app::CoreEvent& event);

private:
    DesktopCoreService();

    class Connection;
    class PendingRequest;

    void onNewConnection();
    void onCoreConnected(QTcpSocket* socket);
    void cancelSubscription();
    void handleLine(const QString& line);
    void dispatchEvent(const CoreEvent& event);
    void onProcessFinished(int exitCode, bool crashed);
    void forgetProcess();

    Timings _timings;

    // Link.
    QTcpServer* _server = nullptr;
    bool _serverStarted = false;
    std::shared_ptr<Connection> _connection;
    QPointer<QObject> _subscription;  // the line reader of the current connection
    bool _acceptingConnection = false;
    std::map<QString, std::shared_ptr<PendingRequest>> _pending;
    qint64 _requestCounter = 0;

    // Process.
    std::unique_ptr<ChildProcess> _process;
    QString _processPath;
    qint64 _startedAtMs = 0;
};

}  // namespace app
