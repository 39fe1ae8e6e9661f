// The fake proxy core: a real program that stands in for the core in tests and in the demo.
//
// Started with the link port as its only argument, it connects back to 127.0.0.1:<port> and answers
// each JSON line of the link. It loads the configuration file that setupConfig names and checks it as a
// strict core would; once a configuration with an external controller is loaded it serves GET /version
// and GET /proxies/<name>/delay there; startListener opens a real HTTP proxy (plain and CONNECT) on the
// mixed port that forwards directly (to loopback only, unless FAKE_CORE_ALLOW_REMOTE=1).
//
// Switches (environment variables):
//   FAKE_CORE_EXIT_CODE=<n>        exit with this code (after FAKE_CORE_EXIT_AFTER_MS, default 0),
//   FAKE_CORE_EXIT_AFTER_REQUEST=1   ...counting from its answer to the first link request
//   FAKE_CORE_NO_CONNECT=1         never connect back
//   FAKE_CORE_SILENT=<m1,m2|*>     never answer these methods
//   FAKE_CORE_GARBAGE=1            send unreadable lines after connecting and before every reply
//   FAKE_CORE_CLOSE_AFTER=<n>      close the link after answering n requests (the process stays)
//   FAKE_CORE_CONTROLLER=off       never serve the controller (the link stays up)
//   FAKE_CORE_VERSION=endless      answer GET /version with a body that never ends
//   FAKE_CORE_DELAYS=<json>        node name -> delay ms, or "fail" (503), "timeout" (504), "hang" (no
//                                  answer), "drop" (connection closed), "endless" (a body without end);
//                                  unknown names answer 404
//   FAKE_CORE_DEFAULT_DELAY=<ms>   delay of known nodes that the table leaves out (default 100)
//   FAKE_CORE_DELAY_WAIT_MS=<ms>   the controller waits this long before a delay answer
//   FAKE_CORE_DELAY_GATHER=<n>     delay answers are held until n delay requests wait together (then
//                                  all waiting ones are answered), or until every node of
//                                  FAKE_CORE_DELAYS has been asked for; shows requests that overlap
//                                  by a condition, whatever the machine's load
//   FAKE_CORE_LINK_DELAYS=<json>   node name -> the raw "data" of the asyncTestDelay reply
//   FAKE_CORE_REPLIES=<json>       method -> the raw "data" of its reply
//   FAKE_CORE_REPLY_DELAY_MS=<ms>  answer every link request after this wait
//   FAKE_CORE_EVENTS=<json list>   event types sent right after connecting
//   FAKE_CORE_STDOUT / _STDERR     text printed at start
//   FAKE_CORE_PORT_MAP=<json>      loopback port -> the port the mixed port forwards it to
//   FAKE_CORE_CONNECT_WHEN=<file>  connect back only once this file exists (looked for every 10 ms)
//   FAKE_CORE_GLOBAL_FIRST=1       list "GLOBAL" first in the getProxies reply (a real core may)
//   FAKE_CORE_RECORD=<file>        appends "LINK <line>", "HTTP <method> <target> auth=<value|->",
//                                  "DELAY <name> inflight=<n>" and "PROXY <method> <target>" lines
//   FAKE_CORE_KEEP_CONFIG=<file>   writes the text of each configuration it loads to this file (the
//                                  client deletes its own copy once the core has loaded it)

#include "fake_core_config.h"
#include "fake_core_http.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

using json = nlohmann::ordered_json;
using namespace fakecore;

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

json envJson(const char* name, json fallback)
{
    const QByteArray text = qgetenv(name);
    if (text.isEmpty())
        return fallback;
    json value = json::parse(text.toStdString(), nullptr, false);
    return value.is_discarded() ? fallback : value;
}

class FakeCore : public QObject {
public:
    FakeCore()
    {
        silent = env("FAKE_CORE_SILENT").split(QLatin1Char(','), Qt::SkipEmptyParts);
        garbage = env("FAKE_CORE_GARBAGE") == QLatin1String("1");
        closeAfter = env("FAKE_CORE_CLOSE_AFTER").toInt();
        controllerOff = env("FAKE_CORE_CONTROLLER") == QLatin1String("off");
        globalFirst = env("FAKE_CORE_GLOBAL_FIRST") == QLatin1String("1");
        delays = envJson("FAKE_CORE_DELAYS", json::object());
        linkDelays = envJson("FAKE_CORE_LINK_DELAYS", json::object());
        replies = envJson("FAKE_CORE_REPLIES", json::object());
        events = envJson("FAKE_CORE_EVENTS", json::array());
        defaultDelay = qEnvironmentVariableIsSet("FAKE_CORE_DEFAULT_DELAY") ? env("FAKE_CORE_DEFAULT_DELAY").toInt() : 100;
        delayWaitMs = env("FAKE_CORE_DELAY_WAIT_MS").toInt();
        delayGather = env("FAKE_CORE_DELAY_GATHER").toInt();
        replyDelayMs = env("FAKE_CORE_REPLY_DELAY_MS").toInt();
        recordPath = env("FAKE_CORE_RECORD");

        controller = new Controller([this](const HttpRequest& request) { return answerController(request); }, this);
        controller->onDelayInFlight = [this](int delta) { inFlight += delta; };
        controller->onHeld = [this](std::function<void()> send) {
            held.push_back(std::move(send));
            ++delaysAsked;
            if (static_cast<int>(held.size()) < delayGather && delaysAsked < static_cast<int>(delays.size()))
                return;
            const std::vector<std::function<void()>> now = std::move(held);
            held.clear();
            for (const auto& answer : now)
                answer();
        };
        proxy = new MixedProxy(env("FAKE_CORE_ALLOW_REMOTE") == QLatin1String("1"),
                               [this](const QByteArray& line) { record(line); }, this);
    }

    void connectBack(quint16 port)
    {
        connect(&link, &QTcpSocket::readyRead, this, [this] { readLink(); });
        connect(&link, &QTcpSocket::connected, this, [this] { onConnected(); });
        // Like a real core, end when the module goes away (unless the link was closed on purpose).
        connect(&link, &QTcpSocket::disconnected, this, [this] {
            if (!closedOnPurpose)
                QCoreApplication::quit();
        });
        connect(&link, &QTcpSocket::errorOccurred, this, [](QAbstractSocket::SocketError) {
            std::fprintf(stderr, "fake core: link error\n");
        });
        link.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

private:
    void record(const QByteArray& line)
    {
        if (recordPath.isEmpty())
            return;
        QFile file(recordPath);
        if (file.open(QIODevice::Append))
            file.write(line + '\n');
    }

    void sendLine(const QByteArray& line)
    {
        if (link.state() == QAbstractSocket::ConnectedState)
            link.write(line + '\n');
    }

    void sendGarbage()
    {
        sendLine("this is not json");
        sendLine("[1, 2, 3]");
        sendLine(R"({"id": 7, "method": "initClash", "data": true})");
        sendLine(R"({"id": "x", "method": "initClash", "code": "zero"})");
        sendLine("");
        sendLine(R"({"method": "event", "data": "not an object"})");
    }

    void onConnected()
    {
        std::printf("fake core connected to 127.0.0.1:%u\n", link.peerPort());
        std::fflush(stdout);
        if (garbage)
            sendGarbage();
        for (const json& type : events)
            sendLine(QByteArray::fromStdString(json{{"id", ""}, {"method", "event"}, {"data", {{"type", type}, {"data", nullptr}}}}.dump()));
    }

    void readLink()
    {
        while (link.canReadLine()) {
            const QByteArray raw = link.readLine().trimmed();
            record("LINK " + raw);
            const json request = json::parse(raw.toStdString(), nullptr, false);
            if (!request.is_object())
                continue;
            const std::string id = request.value("id", "");
            const std::string method = request.value("method", "");
            json params = json::object();
            if (request.contains("data") && request["data"].is_string())
                params = json::parse(request["data"].get<std::string>(), nullptr, false);
            if (silent.contains(QStringLiteral("*")) || silent.contains(QString::fromStdString(method)))
                continue;
            json data = handle(method, params);
            if (replies.contains(method))
                data = replies[method];
            const QByteArray line = QByteArray::fromStdString(
                json{{"id", id}, {"method", method}, {"data", data}, {"code", 0}, {"message", ""}}.dump());
            auto send = [this, line] {
                if (garbage)
                    sendGarbage();
                sendLine(line);
                if (exitAfterRequest && !exitScheduled) {
                    exitScheduled = true;
                    link.flush();
                    scheduleExit();
                }
                if (closeAfter > 0 && ++answered >= closeAfter) {
                    closedOnPurpose = true;
                    link.flush();
                    link.disconnectFromHost();
                }
            };
            if (replyDelayMs > 0)
                QTimer::singleShot(replyDelayMs, this, send);
            else
                send();
        }
    }

    json handle(const std::string& method, const json& params)
    {
        if (method == "initClash") {
            homeDir = QString::fromStdString(params.value("home-dir", ""));
            return !homeDir.isEmpty() && QFile::exists(homeDir);
        }
        if (method == "setupConfig")
            return setupConfig(QString::fromStdString(params.value("path", ""))).toStdString();
        if (method == "startListener")
            return startListener();
        if (method == "changeProxy")
            return changeProxy(QString::fromStdString(params.value("group-name", "")),
                               QString::fromStdString(params.value("proxy-name", "")))
                .toStdString();
        if (method == "updateConfig") {
            const QString mode = QString::fromStdString(params.value("mode", ""));
            if (!loaded)
                return "no configuration loaded";
            if (mode != QLatin1String("rule") && mode != QLatin1String("global") && mode != QLatin1String("direct"))
                return ("invalid mode: " + mode).toStdString();
            config.mode = mode;
            return "";
        }
        if (method == "getProxies")
            return proxies();
        if (method == "asyncTestDelay") {
            const std::string name = params.value("proxy-name", "");
            if (linkDelays.contains(name)) {
                const json& value = linkDelays[name];
                return value.is_string() ? value : json(value.dump());
            }
            return json{{"name", name}, {"value", linkDelay(QString::fromStdString(name))}, {"url", params.value("test-url", "")}}.dump();
        }
        return "unknown method";
    }

    QString setupConfig(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("open %1: no such file or directory").arg(path);
        QString error;
        const QByteArray text = file.readAll();
        CoreConfig parsed = CoreConfig::parse(text, &error);
        if (!error.isEmpty())
            return error;
        config = parsed;
        loaded = true;
        globalNow.clear();
        if (const QString keep = env("FAKE_CORE_KEEP_CONFIG"); !keep.isEmpty()) {
            QSaveFile copy(keep);
            if (copy.open(QIODevice::WriteOnly)) {
                copy.write(text);
                copy.commit();
            }
        }
        controller->close();
        if (!config.controllerHost.isNull() && config.controllerPort > 0 && !controllerOff) {
            if (!controller->listen(config.controllerPort))
                std::fprintf(stderr, "fake core: external controller cannot listen on %d\n", config.controllerPort);
        }
        if (proxy->isListening() && proxy->port() != config.mixedPort) {
            proxy->close();
            proxy->listen(config.mixedPort);
        }
        return QString();
    }

    bool startListener()
    {
        if (!loaded || config.mixedPort <= 0)
            return false;
        if (proxy->isListening() && proxy->port() == config.mixedPort)
            return true;
        proxy->close();
        return proxy->listen(config.mixedPort);
    }

    QString changeProxy(const QString& groupName, const QString& proxyName)
    {
        Group* group = config.group(groupName);
        if (!group && groupName == QLatin1String("GLOBAL") && loaded) {
            // The core's own GLOBAL selector offers every proxy and group of the configuration.
            if (!config.knows(proxyName) && proxyName != QLatin1String("DIRECT") && proxyName != QLatin1String("REJECT"))
                return QStringLiteral("proxy %1 not found in group GLOBAL").arg(proxyName);
            globalNow = proxyName;
            return QString();
        }
        if (!group)
            return QStringLiteral("group %1 not found").arg(groupName);
        if (group->type != QLatin1String("select"))
            return QStringLiteral("group %1 is not a selector").arg(groupName);
        if (!group->members.contains(proxyName))
            return QStringLiteral("proxy %1 not found in group %2").arg(proxyName, groupName);
        group->now = proxyName;
        return QString();
    }

    json proxies() const
    {
        static const QHash<QString, std::string> typeNames = {{QStringLiteral("select"), "Selector"},
                                                             {QStringLiteral("url-test"), "URLTest"},
                                                             {QStringLiteral("fallback"), "Fallback"},
                                                             {QStringLiteral("load-balance"), "LoadBalance"},
                                                             {QStringLiteral("relay"), "Relay"}};
        json result = json::object();
        json all = json::array();
        for (const QString& name : config.proxies)
            all.push_back(name.toStdString());
        for (const Group& group : config.groups) {
            json members = json::array();
            for (const QString& member : group.members)
                members.push_back(member.toStdString());
            result[group.name.toStdString()] = {{"name", group.name.toStdString()},
                                                {"type", typeNames.value(group.type)},
                                                {"now", group.now.toStdString()},
                                                {"all", members}};
            all.push_back(group.name.toStdString());
        }
        if (loaded) {
            all.push_back("DIRECT");
            all.push_back("REJECT");
            const std::string now = globalNow.isEmpty() ? std::string(all.empty() ? "" : all[0]) : globalNow.toStdString();
            json global = {{"name", "GLOBAL"}, {"type", "Selector"}, {"now", now}, {"all", all}};
            if (globalFirst) {
                json first = json::object();
                first["GLOBAL"] = std::move(global);
                first.update(result);
                return first;
            }
            result["GLOBAL"] = std::move(global);
        }
        return result;
    }

    bool knows(const QString& name) const { return config.knows(name) || delays.contains(name.toStdString()); }

    // The table's answer for a node: a number of milliseconds, or a failure word.
    json tableValue(const QString& name) const
    {
        const std::string key = name.toStdString();
        return delays.contains(key) ? delays[key] : json(defaultDelay);
    }

    int linkDelay(const QString& name) const
    {
        if (!knows(name))
            return -1;
        const json value = tableValue(name);
        return value.is_number_integer() ? value.get<int>() : -1;
    }

    ControllerAnswer answerController(const HttpRequest& request)
    {
        const QByteArray auth = request.headers.value("authorization");
        record("HTTP " + request.method + ' ' + request.target + " auth=" + (request.headers.contains("authorization") ? auth : "-"));
        ControllerAnswer answer;
        auto fail = [&answer](int status, const char* message) {
            answer.status = status;
            answer.body = QByteArray::fromStdString(json{{"message", message}}.dump());
            return answer;
        };
        if (!config.secret.isEmpty() && auth != "Bearer " + config.secret.toUtf8())
            return fail(401, "Unauthorized");
        const QUrl url = QUrl::fromEncoded("http://controller" + request.target);
        const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        if (request.method == "GET" && path == "/version") {
            if (env("FAKE_CORE_VERSION") == QLatin1String("endless"))
                answer.kind = ControllerAnswer::endless;
            answer.body = R"({"meta":true,"version":"fake-core"})";
            return answer;
        }
        const QList<QByteArray> segments = path.split('/');
        if (request.method == "GET" && segments.size() == 4 && segments.at(1) == "proxies" && segments.at(3) == "delay") {
            const QString name = QUrl::fromPercentEncoding(segments.at(2));
            const QUrlQuery query(url);
            if (!knows(name))
                return fail(404, "resource not found");
            if (!query.hasQueryItem(QStringLiteral("url")) || !query.hasQueryItem(QStringLiteral("timeout")))
                return fail(400, "Body invalid");
            ++inFlight;
            record("DELAY " + name.toUtf8() + " inflight=" + QByteArray::number(inFlight));
            answer.waitMs = delayWaitMs;
            const json value = tableValue(name);
            if (value.is_number_integer() && value.get<int>() >= 0) {
                answer.held = delayGather > 0;
                answer.body = QByteArray::fromStdString(json{{"delay", value.get<int>()}}.dump());
                return answer;
            }
            const std::string word = value.is_string() ? value.get<std::string>() : "fail";
            if (word == "hang") {
                answer.kind = ControllerAnswer::hang;
                return answer;
            }
            if (word == "drop") {
                answer.kind = ControllerAnswer::drop;
                return answer;
            }
            if (word == "endless") {
                answer.kind = ControllerAnswer::endless;
                return answer;
            }
            if (word == "timeout")
                return fail(504, "Timeout");
            return fail(503, "An error occurred in the delay test");
        }
        return fail(404, "resource not found");
    }

public:
    void scheduleExit()
    {
        const int code = env("FAKE_CORE_EXIT_CODE").toInt();
        QTimer::singleShot(env("FAKE_CORE_EXIT_AFTER_MS").toInt(), qApp, [code] {
            std::fflush(stdout);
            std::exit(code);
        });
    }
    bool exitAfterRequest = false;
    bool exitScheduled = false;

private:
    QTcpSocket link;
    QStringList silent;
    bool garbage = false;
    int closeAfter = 0;
    int answered = 0;
    bool closedOnPurpose = false;
    bool controllerOff = false;
    bool globalFirst = false;
    json delays;
    json linkDelays;
    json replies;
    QString globalNow;  // the GLOBAL selector's choice; its first member while empty
    json events;
    int defaultDelay = 100;
    int delayWaitMs = 0;
    int delayGather = 0;
    int delaysAsked = 0;
    std::vector<std::function<void()>> held;
    int replyDelayMs = 0;
    int inFlight = 0;
    QString recordPath;
    QString homeDir;
    CoreConfig config;
    bool loaded = false;
    Controller* controller = nullptr;
    MixedProxy* proxy = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_LINUX
    // Never outlive the process that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    bool ok = false;
    const quint16 port = args.size() == 2 ? static_cast<quint16>(args.at(1).toUInt(&ok)) : 0;
    if (!ok || port == 0) {
        std::fprintf(stderr, "usage: %s <link port>\n", argv[0]);
        return 2;
    }

    for (const char* name : {"FAKE_CORE_STDOUT", "FAKE_CORE_STDERR"}) {
        const QByteArray text = qgetenv(name);
        if (!text.isEmpty()) {
            std::fprintf(qstrcmp(name, "FAKE_CORE_STDOUT") == 0 ? stdout : stderr, "%s\n", text.constData());
            std::fflush(nullptr);
        }
    }

    FakeCore core;
    if (qEnvironmentVariableIsSet("FAKE_CORE_EXIT_CODE")) {
        if (qgetenv("FAKE_CORE_EXIT_AFTER_REQUEST") == "1")
            core.exitAfterRequest = true;
        else
            core.scheduleExit();
    }
    if (qgetenv("FAKE_CORE_NO_CONNECT") != "1" && !(qEnvironmentVariableIsSet("FAKE_CORE_EXIT_CODE") && !core.exitAfterRequest))
    {
        const QString gate = qEnvironmentVariable("FAKE_CORE_CONNECT_WHEN");
        if (gate.isEmpty()) {
            core.connectBack(port);
        } else {
            auto* poll = new QTimer(&application);
            QObject::connect(poll, &QTimer::timeout, &application, [&core, poll, gate, port] {
                if (!QFile::exists(gate))
                    return;
                poll->stop();
                core.connectBack(port);
            });
            poll->start(10);
        }
    }
    return QCoreApplication::exec();
}
