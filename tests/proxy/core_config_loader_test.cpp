// Post-processing of the generated configuration and the configuration files in the core home.

#include "proxy/core_config_loader.h"
#include "proxy/subscription_service.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

TEST(CoreConfigPostProcessTest, ControllerPort)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("external-controller: \"127.0.0.1:9090\"\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller: '127.0.0.1:9090'\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller:127.0.0.1:9090\n"), QStringLiteral("external-controller: 127.0.0.1:19090\n")},
        {QStringLiteral("external-controller: 127.0.0.1:9091\n"), QStringLiteral("external-controller: 127.0.0.1:9091\n")},
        {QStringLiteral("external-controller: 0.0.0.0:9090\n"), QStringLiteral("external-controller: 0.0.0.0:9090\n")},
        {QStringLiteral("external-controller: 127.0.0.1:90901\n"), QStringLiteral("external-controller: 127.0.0.1:90901\n")},
    };
    for (const auto& [input, controllerLine] : cases) {
        const QString out = CoreConfigLoader::postProcessConfig(input, false);
        EXPECT_TRUE(out.startsWith(controllerLine)) << out.toStdString();
    }
}

TEST(CoreConfigPostProcessTest, DefaultDnsAndTunBlocksAreAppendedOnce)
{
    LogCapture logs;
    const QString out = CoreConfigLoader::postProcessConfig(QStringLiteral("mixed-port: 6789\n"), false);
    EXPECT_EQ(out.count(QStringLiteral("\ndns:\n")), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("\n\n# DNS 配置（由 Vemra 自动添加）\ndns:\n  enable: true\n  ipv6: false\n  listen: 127.0.0.1:1053\n")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("\n# TUN 配置（由 Vemra 自动添加）\ntun:\n  enable: false\n  device: Vemra\n"
                                            "  stack: gvisor\n  auto-route: true\n  dns-hijack:\n    - any:53\n")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ⚠️ 未找到 DNS 配置，添加默认配置")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 添加完整 TUN 配置 (enable: false)")));

    const Json read = SubscriptionService::readPlainYaml(out);
    EXPECT_EQ(read["dns"]["listen"], "127.0.0.1:1053");
    EXPECT_EQ(read["dns"]["fallback"].size(), 2u);
    EXPECT_EQ(read["tun"]["enable"], false);
    // Applying it again changes nothing more.
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(out, false), out);
}

TEST(CoreConfigPostProcessTest, ExistingTunSection)
{
    const QString withoutHijack = QStringLiteral("dns:\n  enable: true\ntun:\n  enable: false\n  stack: system\n");
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(withoutHijack, true),
              QStringLiteral("dns:\n  enable: true\ntun:\n  enable: true\n  dns-hijack:\n    - any:53\n  stack: system\n"));
    const QString withHijack =
        QStringLiteral("dns:\n  enable: true\ntun:\n  enable: true\n  dns-hijack:\n    - 8.8.8.8:53\n");
    EXPECT_EQ(CoreConfigLoader::postProcessConfig(withHijack, false),
              QStringLiteral("dns:\n  enable: true\ntun:\n  enable: false\n  dns-hijack:\n    - 8.8.8.8:53\n"));
}

TEST(CoreConfigPostProcessTest, SectionsAreFoundOnlyAsTopLevelKeys)
{
    // A proxy name holding "dns:" or "tun:" must not stand in for the sections.
    const QString text = QStringLiteral("proxies:\n  - name: \"tun: dns: x\"\n    type: ss\n");
    const Json read = SubscriptionService::readPlainYaml(CoreConfigLoader::postProcessConfig(text, true));
    EXPECT_EQ(read["tun"]["enable"], true);
    EXPECT_EQ(read["dns"]["enable"], true);
    EXPECT_EQ(read["proxies"][0]["name"], "tun: dns: x");
}

TEST(CoreConfigFilesTest, SaveAndDelete)
{
    TempFolders folders;
    LogCapture logs;
    QDir(folders.coreHome()).removeRecursively();
    CoreConfigLoader::saveConfigFile(QStringLiteral("mixed-port: 6789\nproxies: []\n# 中文\n"));
    const QString path = folders.coreHome() + QStringLiteral("/config.yaml");
    EXPECT_EQ(CoreConfigLoader::configFilePath(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("mixed-port: 6789\nproxies: []\n# 中文\n"));
    file.close();
    EXPECT_TRUE(logs.contains(QStringLiteral("配置文件已保存到: ") + path));

    CoreConfigLoader::saveConfigFile(QStringLiteral("mixed-port: 1\n"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] ⚠️ 配置中未找到 proxies: 部分！")));

    QFile preProxy(CoreConfigLoader::preProxyConfigFilePath());
    ASSERT_TRUE(preProxy.open(QIODevice::WriteOnly));
    preProxy.close();
    CoreConfigLoader::deleteConfigFiles(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(CoreConfigLoader::preProxyConfigFilePath()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 🗑️ 已删除前置代理配置文件")));
    CoreConfigLoader::deleteConfigFiles(path);  // nothing left: no error
    EXPECT_FALSE(logs.contains(QStringLiteral("清理配置文件失败")));
}

TEST(CoreConfigFilesTest, SaveFailureIsRaised)
{
    TempFolders folders;
    LogCapture logs;
    // The core home is a file: the configuration cannot be written.
    QDir(folders.coreHome()).removeRecursively();
    QFile blocker(folders.coreHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(CoreConfigLoader::saveConfigFile(QStringLiteral("proxies: []\n")), std::exception);
    EXPECT_TRUE(logs.contains(QStringLiteral("保存配置文件失败: ")));
}

}  // namespace
}  // namespace app::test
