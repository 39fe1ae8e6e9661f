/*
 * Runs the core as a child process and talks to it over a local TCP link, one JSON message per
 * line. This side listens: launchCore() starts the program with the port as its argument and waits
 * until the core connects back. onCoreConnected() then attaches a LineReader, whose lines
 * handleLine() turns into events or into answers for calls waiting in invoke(). The _connection
 * object tells whether a core is linked; it is finished once on linking and replaced by a new one
 * on closing. _pending maps request ids to the waiting calls.
 */
#include "proxy/desktop_core_service.h"
#include "platform/bounded_json.h"

#include "log/log.h"
#include "platform/app_info.h"
#include "platform/clock.h"
#include "platform/private_files.h"
#include "platform/process_launcher.h"
#include "platform/socket_owner.h"
#include "platform/standard_paths.h"
#include "proxy/core_warning_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"DesktopCoreService", message);
}

// The text is stored as UTF-8, which errorText() reads back the same way, so Chinese messages
// survive the trip through what().
std::runtime_error failure(const QString& message)
{
    return std::runtime_error(message.toStdString());
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// These match the names that type_name() gives for JSON values, so the log in handleLine()
// compares like with like: "must be string, but is null".
const char* kindName(CoreResultKind kind)
{
    switch (kind) {
    case CoreResultKind::boolean: return "boolean";
    case CoreResultKind::text: return "string";
    case CoreResultKind::object: return "object";
    }
    return "";
}

bool matchesKind(const nlohmann::ordered_json& value, CoreResultKind kind)
{
    switch (kind) {
    case CoreResultKind::boolean: return value.is_boolean();
    case CoreResultKind::text: return value.is_string();
    case CoreResultKind::object: return value.is_object();
    }
    return false;
}

// Splits the UTF-8 byte stream of one connection into lines. A line ends with a line feed, a carriage
// return or both; characters split across reads are joined; the rest is a last line when the peer
// closes.
class LineReader : public QObject {
    Q_OBJECT
public:
    explicit LineReader(QTcpSocket* socket)
        : QObject(socket)
        , socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &LineReader::read);
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError code) {
            // The peer closing is the end of the stream, not an error.
            if (code != QAbstractSocket::RemoteHostClosedError)
                emit error(this->socket->errorString());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            // Reads what is still buffered in the socket before the end is reported, so the last
            // messages come ahead of done().
            read();
            if (cancelled)
                return;
            if (!buffer.isEmpty()) {
                const QString rest = buffer;
                buffer.clear();
                emit line(rest);
                if (cancelled)
                    return;
            }
            emit done();
        });
    }

    // Ends the subscription: nothing more is read or reported.
    void cancel()
    {
        cancelled = true;
        // Without this, aborting the socket after a cancel would still end in done(), which the
        // service reports as a crash.
        QObject::disconnect(socket, nullptr, this, nullptr);
        // Deferred because cancel() can be called from a handler of line(), with read() still
        // running and about to test the flag.
        deleteLater();
    }

signals:
    void line(const QString& text);
    void error(const QString& text);
    void done();

private:
    void read()
    {
        if (cancelled)
            return;
        buffer += decoder.decode(socket->readAll());
        qsizetype start = 0;
        for (qsizetype i = 0; i < buffer.size(); ++i) {
            const QChar c = buffer.at(i);
            // The line feed of a CR LF pair would otherwise count as an extra empty line. If one
            // read ends in "a\r" and the next starts with "\nb", the flag carries over and the
            // line feed is skipped at position 0. Two line feeds in a row still give an empty
            // line.
            if (c == QLatin1Char('\n') && skipLineFeed && i == start) {
                skipLineFeed = false;
                start = i + 1;
                continue;
            }
            skipLineFeed = false;
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            const QString text = buffer.mid(start, i - start);
            start = i + 1;
            skipLineFeed = c == QLatin1Char('\r');
            emit line(text);
            if (cancelled)
                return;  // the subscription ended while the line was handled
        }
        // Removes the finished lines; an unfinished tail stays and is completed by the next read.
        buffer.remove(0, start);
    }

    QTcpSocket* socket;
    bool cancelled = false;
    // Keeps the first bytes of a character until the rest arrives, so it must live as long as the
    // connection; a new decoder for each read would damage split characters.
    QStringDecoder decoder{QStringDecoder::Utf8};
    QString buffer;
    bool skipLineFeed = false;
};

// Puts a backslash before characters with a meaning in a regular expression, so "a.b" becomes
// "a\.b" and no longer matches "axb".
QString escapeForPattern(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

}  // namespace

class DesktopCoreService::Connection : public OneShot {
public:
    // Becomes null by itself when the socket is destroyed, so a call that still holds an old
    // connection can test it.
    QPointer<QTcpSocket> socket;
};

class DesktopCoreService::PendingRequest : public OneShot {
public:
    explicit PendingRequest(CoreResultKind kind)
        : kind(kind)
    {
    }
    // The first completion wins; later ones change nothing. The result is stored before finish(),
    // because the waiting call reads it as soon as it resumes. An empty result means that no
    // usable answer came.
    void complete(std::optional<nlohmann::ordered_json> value)
    {
        if (isDone())
            return;
        result = std::move(value);
        finish();
    }
    CoreResultKind kind;
    std::optional<nlohmann::ordered_json> result;
};

DesktopCoreService& DesktopCoreService::instance()
{
    static DesktopCoreService* service = new DesktopCoreService();
    return *service;
}

DesktopCoreService::DesktopCoreService()
    : _connection(std::make_shared<Connection>())
{
    try {
        startServer();
    } catch (const std::exception&) {
        // Logged by startServer; a start tries to bind again.
    }
}

// ---------------------------------------------------------------------------------------------
// Names and folders

QString DesktopCoreService::coreAppLabel(const QString& identifier)
{
    // "com.foo.bar" gives "foo" and "a.b.c.d" gives "c": with three or more words it is the last
    // but one.
    const QStringList words = identifier.split(QLatin1Char('.'));
    if (words.size() >= 3)
        return words.at(words.size() - 2);
    if (words.size() == 2) {
        // With two words the first counts unless it is one of these common prefixes: "com.foo" and
        // "foo.desktop" both give "foo".
        static const QStringList prefixes = {QStringLiteral("com"), QStringLiteral("io"), QStringLiteral("org"),
                                             QStringLiteral("net"), QStringLiteral("cn"), QStringLiteral("app"),
                                             QStringLiteral("dev")};
        return prefixes.contains(words.at(0).toLower()) ? words.at(1) : words.at(0);
    }
    return identifier;
}

QString DesktopCoreService::cpuArchitecture()
{
    // Any value containing "ARM" gives arm64; everything else, an unset variable included, gives
    // amd64.
    const QString value = qEnvironmentVariableIsSet("PROCESSOR_ARCHITECTURE")
        ? qEnvironmentVariable("PROCESSOR_ARCHITECTURE").toUpper()
        : QStringLiteral("AMD64");
    return value.contains(QLatin1String("ARM")) ? QStringLiteral("arm64") : QStringLiteral("amd64");
}

QString DesktopCoreService::coreExecutableName(const QString& identifier, const QString& architecture)
{
    const QString label = coreAppLabel(identifier);
    // Label "fooBar" with arm64 gives "FoobarCore_arm64.exe". An empty identifier gives an empty
    // label, for which the fixed word steps in.
    const QString word = label.isEmpty() ? QStringLiteral("Vemra") : label.left(1).toUpper() + label.mid(1).toLower();
    return word + QStringLiteral("Core")
        + (architecture == QLatin1String("arm64") ? QStringLiteral("_arm64.exe") : QStringLiteral(".exe"));
}

QString DesktopCoreService::coreExecutableName()
{
    return coreExecutableName(AppInfo::identifier(), cpuArchitecture());
}

QString DesktopCoreService::corePath()
{
    QString name = coreExecutableName();
#ifndef Q_OS_WIN
    // Programs here carry no suffix; the core is built under the same name without ".exe".
    name.chop(4);
#endif
    return QDir::toNativeSeparators(StandardPaths::executableDir() + QLatin1Char('/') + name);
}

QString DesktopCoreService::coreHomeDir()
{
    const QString home = StandardPaths::coreHome();
    // A failure is logged and the path returned all the same, so a returned path does not prove
    // that the folder exists.
    if (!PrivateFiles::makeFolder(home))
        log(QStringLiteral("⚠️ 无法创建或保护核心目录: ") + home);
    return home;
}

// ---------------------------------------------------------------------------------------------
// The core process

qint64 DesktopCoreService::processId() const
{
    // 0 means that there is no core process at present.
    return _process ? _process->processId() : 0;
}

QCoro::Task<QString> DesktopCoreService::startCore()
{
    // Failures leave as exceptions from launchCore(), so the empty text returned below stands for
    // success.
    co_await launchCore();
    co_return QString();
}

QCoro::Task<void> DesktopCoreService::launchCore()
{
    try {
        // At most one core is kept: the earlier one is ended first, together with its link and its
        // waiting calls.
        if (_process)
            co_await stopCore();
        // A finished connection would end the wait below at once, before the new core has linked.
        if (_connection->isDone())
            _connection = std::make_shared<Connection>();
        // Makes up for a failed bind in the constructor, and must come before the port is read,
        // since serverPort() gives 0 until the server listens.
        if (!_serverStarted)
            startServer();

        const QString path = corePath();
        log(QStringLiteral("核心路径: ") + path);
        if (!QFileInfo::exists(path))
            throw failure(QStringLiteral("核心二进制文件不存在: ") + path);

        const QString port = QString::number(serverPort());
        log(QStringLiteral("启动核心进程: ") + path + QLatin1Char(' ') + port);
        // Has to be finished before the start, because it selects processes by program and would
        // hit the new core as well.
        co_await killStaleCore(path);

        if (_process) {
            // Another launch started a core while this one waited for the stale-core kill.
            _process->kill();
            forgetProcess();
        }
        _process = ProcessLauncher::instance().start(path, {port});
        // Kept to tell, after the wait, whether _process still holds the core of this launch.
        ChildProcess* process = _process.get();
        _processPath = path;
        _startedAtMs = Clock::instance().nowMs();
        // The exit handler captures this copy, since a later launch overwrites the member.
        const qint64 startedAt = _startedAtMs;

        connect(process, &ChildProcess::standardOutputLine, this, [](const QString& text) {
            if (!text.contains(QLatin1String("Skip once health check because we are lazy")))
                logLine(u"Core stdout", text);
        });
        connect(process, &ChildProcess::standardErrorLine, this,
                [](const QString& text) { logLine(u"Core stderr", text); });
        connect(process, &ChildProcess::finished, this, [this, path, startedAt](int exitCode, bool crashed) {
            // A crash reported with exit code 0 becomes -1, so that the test below can take 0 as a
            // normal end.
            const int code = crashed && exitCode == 0 ? -1 : exitCode;
            const qint64 elapsed = Clock::instance().nowMs() - startedAt;
            log(QStringLiteral("核心进程退出，退出码: %1, 运行时长: %2ms").arg(code).arg(elapsed));
            // Only an exit with another code within the quick-crash time raises the warning; a
            // core that ran longer is just logged here.
            if (elapsed >= _timings.quickCrash.count() || code == 0)
                return;
            log(QStringLiteral("⚠️ 检测到核心进程快速崩溃，可能被杀毒软件拦截"));
            CoreWarningStream::instance().add(CoreWarning::antivirusBlocked(path, code, elapsed));
            dispatchEvent(CoreEvent{QStringLiteral("antivirus_blocked")});
        });

        // One wait covers two outcomes: the core links or the program fails to start. Both finish
        // wake, and afterwards startError and the connection tell which it was; if neither is set,
        // the time ran out.
        auto startError = std::make_shared<std::optional<QString>>();
        auto wake = std::make_shared<OneShot>();
        std::shared_ptr<Connection> connection = _connection;
        connect(connection.get(), &OneShot::finished, wake.get(), &OneShot::finish);
        connect(process, &ChildProcess::failedToStart, wake.get(), [startError, wake](const QString& error) {
            *startError = error;
            wake->finish();
        });

        // Opened for the length of the wait only: the core's connection is handled while this
        // coroutine is suspended, and outside it onCoreConnected() turns connections away.
        _acceptingConnection = true;
        log(QStringLiteral("等待核心进程连接..."));
        co_await OneShot::wait(wake, _timings.connectBack);
        _acceptingConnection = false;

        if (*startError) {
            // The process is dropped only if it is still the one of this launch; a stop or another
            // launch may have replaced it during the wait.
            if (_process.get() == process)
                forgetProcess();
            throw failure(**startError);
        }
        // The connection held since before the wait is asked, not the member, which may be a
        // different one by now.
        if (!connection->isDone()) {
            log(QStringLiteral("核心进程连接超时"));
            if (_process.get() == process) {
                _process->kill();
                forgetProcess();
            }
            throw failure(QStringLiteral("核心进程连接超时"));
        }
        log(QStringLiteral("核心进程已启动并连接成功"));
    } catch (const std::exception& error) {
        log(QStringLiteral("启动核心进程失败: ") + errorText(error));
        throw;
    }
}

// Closes the link before killing the process, so the end of the stream is no longer watched and a
// wanted stop sends no "crash" event. Waiting calls are released with an empty result instead of
// running into their time-outs. Calling it without a running core is harmless.
QCoro::Task<bool> DesktopCoreService::stopCore()
{
    _acceptingConnection = false;
    closeConnection();
    completePending();
    if (_process) {
        _process->kill();
        forgetProcess();
    }
    co_return true;
}

// Moving the process out empties _process first, so processId() already gives 0 while the object
// is being destroyed.
void DesktopCoreService::forgetProcess()
{
    // A process ended by us is no blocked core: its exit is not watched any more.
    std::unique_ptr<ChildProcess> process = std::move(_process);
    if (process)
        QObject::disconnect(process.get(), nullptr, this, nullptr);
}

// Problems are logged and not thrown, so a missing tool or a failed cleanup doesn't keep the new
// core from starting.
QCoro::Task<void> DesktopCoreService::killStaleCore(QString executablePath)
{
    const QString fileName = QFileInfo(executablePath).fileName();
    log(QStringLiteral("🔧 检查并清理残留进程: ") + fileName);
    try {
#ifdef Q_OS_WIN
        // /F ends the process by force and /IM selects it by its program file name.
        const QString program = QStringLiteral("taskkill");
        const QStringList arguments = {QStringLiteral("/F"), QStringLiteral("/IM"), fileName};
#else
        // Stand-in for taskkill: every process of this user started from this very core program. The
        // whole path, not the file name, so that the cores of other installations (or of other clients
        // run side by side from other folders) live on.
        const QString program = QStringLiteral("pkill");
        // With -f the pattern is matched against the whole command line. The path
        // "/opt/a.b/FooCore" gives "^/opt/a\.b/FooCore( |$)", which matches "/opt/a.b/FooCore
        // 5000" but not "/opt/a.b/FooCore2".
        const QStringList arguments = {QStringLiteral("-KILL"), QStringLiteral("-U"), QString::number(::getuid()),
                                       QStringLiteral("-f"),
                                       QStringLiteral("^") + escapeForPattern(executablePath) + QStringLiteral("( |$)")};
#endif
        const ProcessResult result = co_await ProcessLauncher::instance().run(program, arguments, std::chrono::seconds(10));
        if (!result.started)
            throw failure(program + QStringLiteral(" 无法启动"));
        // Exit code 0 means that something was ended, and just then the settling time is waited;
        // with nothing to end, the launch goes on without delay.
        if (result.exitCode == 0) {
            log(QStringLiteral("✅ 已清理残留核心进程"));
            co_await Clock::instance().sleep(_timings.staleKillSettle);
        } else {
            log(QStringLiteral("📝 无残留核心进程需要清理"));
        }
    } catch (const std::exception& error) {
        log(QStringLiteral("⚠️ 清理残留进程时出错: ") + errorText(error));
    }
}

// ---------------------------------------------------------------------------------------------
// The link

void DesktopCoreService::startServer()
{
    if (_serverStarted) {
        log(QStringLiteral("服务端已初始化，跳过"));
        return;
    }
    // The server object is kept after a failed bind, so a retry does not connect its signal a
    // second time.
    if (!_server) {
        _server = new QTcpServer(this);
        connect(_server, &QTcpServer::newConnection, this, &DesktopCoreService::onNewConnection);
    }
    // Listens on the loopback address alone; port 0 lets the system choose a free port, which
    // launchCore() reads back and passes on.
    if (!_server->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString error = _server->errorString();
        log(QStringLiteral("服务端启动失败: ") + error);
        throw failure(QStringLiteral("核心通信服务启动失败: ") + error);
    }
    _serverStarted = true;
    log(QStringLiteral("服务端已启动: %1:%2").arg(_server->serverAddress().toString()).arg(_server->serverPort()));
}

bool DesktopCoreService::isConnected() const
{
    // Finished means that a core was accepted on this connection; closeConnection() puts an
    // unfinished one in its place.
    return _connection->isDone();
}

quint16 DesktopCoreService::serverPort() const
{
    return _server && _serverStarted ? _server->serverPort() : 0;
}

void DesktopCoreService::onNewConnection()
{
    // Takes all waiting sockets, as several may have queued up by the time the signal is handled.
    while (QTcpSocket* socket = _server->nextPendingConnection())
        onCoreConnected(socket);
}

void DesktopCoreService::onCoreConnected(QTcpSocket* socket)
{
    // One connection is accepted per launch, and only while launchCore() waits for it.
    if (!_acceptingConnection || _connection->isDone()) {
        log(QStringLiteral("⚠️ 拒绝非预期的连接: %1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Only the process that this launch started may be the core; the port is on its command line, so
    // any local process could try. Anything else is closed and the launch goes on waiting.
    const qint64 coreProcess = processId();
    // The two ports identify the connection, and the process started by this launch must hold its
    // far end.
    if (!SocketOwner::holdsLoopbackConnection(coreProcess, socket->peerPort(), serverPort())) {
        log(QStringLiteral("⚠️ 拒绝非核心进程的连接: %1:%2（核心进程 %3）")
                .arg(socket->peerAddress().toString())
                .arg(socket->peerPort())
                .arg(coreProcess));
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Cleared only after the owner check, so a refused process does not use up the wait of the
    // launch.
    _acceptingConnection = false;

    closeConnection();
    cancelSubscription();
    if (_connection->isDone())
        _connection = std::make_shared<Connection>();

    // The socket belongs to the server until here; from now on it is a child of this service, and
    // the reader is a child of the socket.
    socket->setParent(this);
    auto* reader = new LineReader(socket);
    connect(reader, &LineReader::line, this, &DesktopCoreService::handleLine);
    connect(reader, &LineReader::error, this,
            [](const QString& error) { log(QStringLiteral("Socket 错误: ") + error); });
    connect(reader, &LineReader::done, this, [this] {
        log(QStringLiteral("核心进程断开连接"));
        dispatchEvent(CoreEvent{QStringLiteral("crash")});
    });
    _subscription = reader;

    // The socket and the reader must be in place before finish(), which releases launchCore() and
    // any call in invoke() that is waiting to write.
    _connection->socket = socket;
    log(QStringLiteral("核心进程已连接"));
    _connection->finish();
}

void DesktopCoreService::cancelSubscription()
{
    // A reader that is already gone makes the cast give null, so calling this twice does no harm.
    if (auto* reader = qobject_cast<LineReader*>(_subscription.data()))
        reader->cancel();
    _subscription = nullptr;
}

void DesktopCoreService::closeConnection()
{
    // Comes before the abort below, which ends the stream and would otherwise be reported as a
    // crash.
    cancelSubscription();
    // An unfinished connection is kept, since launchCore() and invoke() may be waiting on this
    // very object for the next core.
    if (!_connection->isDone())
        return;
    // The new object makes later calls wait for the next core, while calls holding the old one
    // find its socket aborted.
    std::shared_ptr<Connection> old = std::exchange(_connection, std::make_shared<Connection>());
    if (QTcpSocket* socket = old->socket) {
        socket->abort();
        socket->deleteLater();
    }
}

void DesktopCoreService::completePending()
{
    std::map<QString, std::shared_ptr<PendingRequest>> pending;
    // Emptied before the calls are completed, because a resumed caller may send a new request and
    // so change _pending during the loop.
    pending.swap(_pending);
    for (auto& [id, request] : pending)
        request->complete(std::nullopt);
}

// A message without an id is an event; one with an id answers the call waiting under it. A message
// that can't be read is logged and dropped, and the link stays open.
void DesktopCoreService::handleLine(const QString& line)
{
    CoreResponse response;
    try {
        response = CoreResponse::fromJson(BoundedJson::parse(line.trimmed()));
    } catch (const std::exception& error) {
        log(QStringLiteral("解析响应失败: ") + errorText(error));
        return;
    }

    if (!response.id || response.id->isEmpty()) {
        try {
            dispatchEvent(CoreEvent::fromJson(response.data));
        } catch (const std::exception& error) {
            log(QStringLiteral("解析事件失败: ") + errorText(error));
        }
        return;
    }

    const auto it = _pending.find(*response.id);
    if (it == _pending.end())
        return;  // unknown, late or repeated: dropped
    // The map entry goes first, so a repeated answer finds nothing; the local pointer keeps the
    // request alive until it is completed.
    std::shared_ptr<PendingRequest> request = it->second;
    _pending.erase(it);
    if (request->isDone())
        return;
    // An answer of the wrong type ends the call at once with an empty result, instead of leaving
    // it to wait for its time-out.
    if (!matchesKind(response.data, request->kind)) {
        log(QStringLiteral("处理响应失败: type must be %1, but is %2")
                .arg(QLatin1String(kindName(request->kind)), QLatin1String(response.data.type_name())));
        request->complete(std::nullopt);
        return;
    }
    request->complete(response.data);
}

void DesktopCoreService::dispatchEvent(const CoreEvent& event)
{
    // These two types are passed on like the others but kept out of the log.
    if (event.type != QLatin1String("delay") && event.type != QLatin1String("loaded"))
        log(QStringLiteral("核心事件: ") + event.type);
    emit coreEvent(event);
}

// Sends one request and waits for its answer. The result is empty when no core links in time, no
// answer comes in time, the answer has the wrong type or the core is stopped meanwhile; a failed
// write throws instead.
QCoro::Task<std::optional<nlohmann::ordered_json>> DesktopCoreService::invoke(
    ActionMethod method, std::optional<QString> data, std::optional<std::chrono::milliseconds> timeout)
{
    // Held for the whole call, because closeConnection() may replace the member during either
    // wait.
    std::shared_ptr<Connection> connection = _connection;
    if (!co_await OneShot::wait(connection, _timings.connectionWait)) {
        logLine(u"CoreInterface", QStringLiteral("Invoke pre %1 timeout TimeoutException after %2ms: 核心未连接")
                                      .arg(actionMethodName(method))
                                      .arg(_timings.connectionWait.count()));
        co_return std::nullopt;
    }

    // Goes up with each request, so two of the same method in the same millisecond still differ in
    // what makeId() receives.
    const qint64 counter = ++_requestCounter;
    CoreRequest request;
    request.id = CoreRequest::makeId(method, Clock::instance().nowMs() * 1000, counter);
    request.method = method;
    request.data = std::move(data);

    auto pending = std::make_shared<PendingRequest>(actionMethodResultKind(method));
    // Entered before the write, so the answer finds its request however soon it comes.
    _pending[request.id] = pending;

    QTcpSocket* socket = connection->socket;
    // A finished connection may have lost its socket since, so its state is tested before writing.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || socket->write(request.toLine()) < 0)
        throw failure(QStringLiteral("写入核心连接失败: ")
                      + (socket ? socket->errorString() : QStringLiteral("连接已关闭")));

    const bool answered = co_await OneShot::wait(pending, timeout.value_or(_timings.reply));
    if (!answered) {
        // After a time-out the entry is removed, if it is still this request, and handleLine()
        // then drops a late answer as unknown.
        const auto it = _pending.find(request.id);
        if (it != _pending.end() && it->second == pending)
            _pending.erase(it);
        co_return std::nullopt;
    }
    co_return pending->result;
}

}  // namespace app

#include "desktop_core_service.moc"
