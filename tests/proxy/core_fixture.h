#pragma once

// A fixture for tests that run the fake core as a real child process: temporary folders (the core
// home lives below them), a process launcher that records the stale-core kill instead of running it
// and starts the core for real, captured log lines, and the fake core's switches as environment
// variables (each test runs in a process of its own).

#include "common/log_capture.h"
#include "common/test_support.h"
#include "fakes/recording_process_launcher.h"
#include "panel/panel_wiring.h"
#include "proxy/controller_client.h"
#include "proxy/core_config_loader.h"
#include "proxy/core_controller.h"
#include "proxy/desktop_core_service.h"
#include "proxy/proxy_wiring.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace app::test {

class CoreFixture : public AppTest {
protected:
    void SetUp() override
    {
        wirePanelServices();  // as the module start-up does
        wireProxyServices();
        launcher.passThroughStart = true;
        launcher.runResult = [](const QString&, const QStringList&) {
            ProcessResult result;
            result.started = true;
            result.exitCode = 1;  // no stale core
            return result;
        };
        recordPath = folders.root() + QStringLiteral("/core-record.txt");
        setSwitch("FAKE_CORE_RECORD", recordPath);
    }

    void TearDown() override
    {
        awaitTask(CoreController::instance().stop());
        for (const QByteArray& name : switches)
            qunsetenv(name.constData());
    }

    void setSwitch(const char* name, const QString& value)
    {
        qputenv(name, value.toUtf8());
        switches << QByteArray(name);
    }

    DesktopCoreService& service() { return DesktopCoreService::instance(); }
    CoreController& controller() { return CoreController::instance(); }

    // Starts the fake core and waits until it has connected back.
    void startCore()
    {
        ASSERT_EQ(awaitTask(controller().start()), QString());
        ASSERT_TRUE(awaitTask(controller().isConnected()));
    }

    // The configuration loader "generates" the fake core's own configuration (see writeConfig) and lets
    // a loaded core settle for 20 ms.
    void generateTheFakeCoresConfiguration()
    {
        const QString path = writeConfig();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        generated = QString::fromUtf8(file.readAll());
        file.close();
        QFile::remove(path);
        auto& seams = CoreConfigLoader::instance().seams();
        seams.generate = [this](Subscription) -> QCoro::Task<QString> { co_return QString(generated); };
        seams.settle = std::chrono::milliseconds(20);
    }

    // Writes a valid configuration with its controller on a free port (the controller client is pointed
    // there) and its mixed port on another; gives the file's path.
    QString writeConfig(const QString& secret = QStringLiteral("s3cret"), const QString& extraProxies = QString())
    {
        controllerPort = freePort();
        do
            mixedPort = freePort();
        while (mixedPort == controllerPort);
        ControllerClient::setDefaultBaseAddress(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(controllerPort)));
        QString yaml = QStringLiteral(
                           "mixed-port: %1\n"
                           "allow-lan: false\n"
                           "mode: rule\n"
                           "external-controller: \"127.0.0.1:%2\"\n"
                           "secret: \"%3\"\n"
                           "proxies:\n"
                           "  - {name: \"香港 01\", type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                           "  - {name: \"Tokyo / 2 🚀\", type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: x}\n"
                           "%4"
                           "proxy-groups:\n"
                           "  - name: Vemra\n"
                           "    type: select\n"
                           "    proxies: [\"香港 01\", \"Tokyo / 2 🚀\", DIRECT]\n"
                           "  - name: \"♻️ 自动选择\"\n"
                           "    type: url-test\n"
                           "    proxies: [\"香港 01\", \"Tokyo / 2 🚀\"]\n"
                           "rules:\n"
                           "  - GEOIP,CN,DIRECT\n"
                           "  - MATCH,Vemra\n")
                           .arg(mixedPort)
                           .arg(controllerPort)
                           .arg(secret, extraProxies);
        return writeFile(QStringLiteral("config.yaml"), yaml);
    }

    QString writeFile(const QString& name, const QString& text)
    {
        const QString path = folders.coreHome() + QLatin1Char('/') + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
        return path;
    }

    // What the fake core recorded: "LINK <line>", "HTTP ...", "DELAY ...", "PROXY ...".
    QStringList recorded(const QString& prefix = QString()) const
    {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(prefix))
                lines << line;
        return lines;
    }

    RecordingProcessLauncher launcher;
    LogCapture logs;
    QString recordPath;
    int controllerPort = 0;
    QString generated;  // what the configuration loader "generates"
    int mixedPort = 0;
    QList<QByteArray> switches;
};

}  // namespace app::test
