#pragma once

// A configuration service test: its own folders, a fake object-storage server whose document the
// test sets (and changes between calls), a folder of its own for the local asset, no DNS resolvers,
// and short bounds for the requests of the service.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config_service.h"
#include "config/asset_bundle.h"
#include "config/config.h"
#include "config/secure_storage.h"
#include "fakes/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace app::test {

class ConfigServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        storage.start();
        Config::Settings settings = Config::defaultSettings();
        settings.sourceUrls = storage.baseUrl() + QStringLiteral("/app/c.dat");
        settings.dohResolvers = {};
        settings.fetchTimeout = std::chrono::milliseconds(2000);
        settings.dohTimeout = std::chrono::milliseconds(500);
        Config::setSettings(settings);

        assetDir = folders.root() + QStringLiteral("/assets-root");
        QDir().mkpath(assetDir + QStringLiteral("/assets/data"));
        AssetBundle::setRoot(assetDir);

        AppConfigService::Timing timing;
        timing.latencyTimeout = std::chrono::milliseconds(500);
        timing.sectionFetchTimeout = std::chrono::milliseconds(500);
        timing.quickLinksRetryUnit = std::chrono::milliseconds(20);
        service().setTiming(timing);
    }

    void TearDown() override
    {
        // What a test installs on the process-wide service goes with the test.
        service().setThemeChangedCallback({});
        service().setCredentialsClearer({});
        Config::resetSettings();
        AssetBundle::setRoot(QString());
    }

    static AppConfigService& service() { return AppConfigService::instance(); }

    // The document that object storage serves from now on.
    void serveDocument(const Json& document)
    {
        storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), FakeResponse::json(document));
    }
    void serveStatus(int status)
    {
        storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), FakeResponse::withStatus(status));
    }
    int storageRequests() const { return storage.countTo(QStringLiteral("/app/c.dat")); }

    // The local configuration asset (plain JSON).
    void writeAsset(const Json& document)
    {
        QFile file(assetDir + QStringLiteral("/assets/data/c.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(document.dump()));
    }

    static Json withApiUrls(Json document, const QStringList& urls)
    {
        Json list = Json::array();
        for (const QString& url : urls)
            list.push_back(url.toStdString());
        document["apiSettings"] = {{"urls", list}};
        return document;
    }

    static std::optional<QString> stored(const QString& key) { return awaitTask(secureRead(key)); }
    static void store(const QString& key, const QString& value) { awaitTask(secureWrite(key, value)); }

    // A loopback URL on which nothing listens: connections are refused at once.
    static QString refusingUrl()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

    FakeHttpServer storage;
    QString assetDir;
};

}  // namespace app::test
