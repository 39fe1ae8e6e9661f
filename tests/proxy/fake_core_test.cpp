// The fake core itself where the proxy engine's tests and the demo rely on it: it checks a
// configuration as a strict core does, and its mixed port carries real traffic.

#include "core_fixture.h"

#include "fakes/fake_http_server.h"
#include "platform/network.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

namespace app::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Runs the fake core through the shared fixture and checks what other tests build on: which
// configurations it rejects and with what words, that a fixed pre-proxy text loads, and that its
// mixed port forwards traffic. Each test starts the core first and then loads a configuration; the
// listener is started only after a load, and traffic needs both. The class adds nothing to the
// fixture and only gives these tests their own suite name.
class FakeCoreTest : public CoreFixture {};

// Turns a load into a comparable string: empty if setupConfig did not throw, otherwise the
// exception text without the controller's own prefix, which leaves the core's wording for the
// table to match.
QString setupError(CoreController& controller, const QString& path)
{
    try {
        awaitTask(controller.setupConfig(path));
        return QString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()).remove(QStringLiteral("核心加载配置失败: "));
    }
}

TEST_F(FakeCoreTest, ChecksConfigurationsAsAStrictCore)
{
    // One core process judges all the cases in turn, so a rejected configuration must leave it
    // able to check the next.
    startCore();
    // Ends inside the proxies list, so a case can append another list item, as the duplicate does,
    // or begin a new top-level key. Cases that need a broken proxy or no mapping leave it out.
    const QString proxies = QStringLiteral("proxies:\n  - {name: A, type: ss, server: 127.0.0.1, port: 1}\n");
    // Errors name the position counted from zero: in the missing target case GEOIP is rules[0], so
    // the failing MATCH is reported as rules[1]. DIRECT, REJECT and GLOBAL are accepted as targets
    // without being defined.
    const struct {
        const char* what;
        QString yaml;
        QString error;  // empty: accepted
    } cases[] = {
        {"valid", proxies + QStringLiteral("proxy-groups:\n  - {name: G, type: select, proxies: [A, DIRECT]}\nrules:\n  - DOMAIN-SUFFIX,x.com,G\n  - MATCH,G\n"), QString()},
        {"logical rule", proxies + QStringLiteral("rules:\n  - AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT\n  - MATCH,A\n"), QString()},
        {"global target", proxies + QStringLiteral("rules:\n  - MATCH,GLOBAL\n"), QString()},
        {"missing member", proxies + QStringLiteral("proxy-groups:\n  - {name: G, type: select, proxies: [B]}\n"),
         QStringLiteral("proxy group[0] G: proxy 'B' not found")},
        {"empty group", proxies + QStringLiteral("proxy-groups:\n  - {name: G, type: select, proxies: []}\n"),
         QStringLiteral("proxy group[0] G: `use` or `proxies` missing")},
        {"missing target", proxies + QStringLiteral("rules:\n  - GEOIP,CN,DIRECT\n  - MATCH,Vemra\n"),
         QStringLiteral("rules[1] [MATCH,Vemra] error: proxy [Vemra] not found")},
        {"rule set", proxies + QStringLiteral("rules:\n  - RULE-SET,ads,REJECT\n"),
         QStringLiteral("rules[0] [RULE-SET,ads,REJECT] error: rule set [ads] not found")},
        {"short rule", proxies + QStringLiteral("rules:\n  - DOMAIN,a.com\n"), QStringLiteral("rules[0] [DOMAIN,a.com] error: format invalid")},
        {"proxy without server", QStringLiteral("proxies:\n  - {name: A, type: ss, port: 1}\n"), QStringLiteral("proxy A: missing server")},
        {"duplicate proxy", proxies + QStringLiteral("  - {name: A, type: ss, server: h, port: 2}\n"), QStringLiteral("proxy A is duplicated")},
        {"bad mode", QStringLiteral("mode: fast\n"), QStringLiteral("invalid mode: fast")},
        {"not a map", QStringLiteral("- a\n- b\n"), QStringLiteral("configuration is not a mapping")},
        {"not yaml", QStringLiteral("a: [b\n"), QString()},  // checked below: some yaml error
    };
    for (const auto& c : cases) {
        const QString error = setupError(controller(), writeFile(QStringLiteral("case.yaml"), c.yaml));
        // The parser's own wording is not pinned down; only the prefix that marks a YAML error is.
        if (QLatin1String(c.what) == QLatin1String("not yaml"))
            EXPECT_TRUE(error.startsWith(QStringLiteral("yaml: "))) << error.toStdString();
        else
            EXPECT_EQ(error, c.error) << c.what;
    }
    // A file that cannot be opened is reported by the same route as a bad one, with the full path
    // in the text.
    EXPECT_EQ(setupError(controller(), folders.coreHome() + QStringLiteral("/missing.yaml")),
              QStringLiteral("open %1/missing.yaml: no such file or directory").arg(folders.coreHome()));
}

// The fixed pre-proxy text (no controller) is loaded and listens; the groups come back with GLOBAL.
TEST_F(FakeCoreTest, PreProxyConfigurationLoadsAndListens)
{
    startCore();
    // Has to be set before the text is built, since the port is written into it.
    mixedPort = freePort();
    const QString yaml = QStringLiteral(
                             "# 前置代理配置 - 桌面 HTTP 代理模式\n\nmixed-port: %1\nallow-lan: false\nmode: global\nlog-level: info\n\n"
                             "dns:\n  enable: true\n  listen: :1053\n  enhanced-mode: fake-ip\n  fake-ip-range: 198.18.0.1/16\n"
                             "  nameserver:\n    - 8.8.8.8\n    - 1.1.1.1\n\n"
                             "proxies:\n  - name: PreProxy\n    type: ss\n    server: 127.0.0.1\n    port: 8388\n    udp: true\n"
                             "    cipher: aes-256-gcm\n    password: pw\n\n"
                             "proxy-groups:\n  - name: GLOBAL\n    type: select\n    proxies:\n      - PreProxy\n      - DIRECT\n\n"
                             "rules:\n  - MATCH,GLOBAL\n")
                             .arg(mixedPort);
    // An empty string is the success value here.
    EXPECT_EQ(awaitTask(controller().setupConfig(writeFile(QStringLiteral("preproxy_config.yaml"), yaml))), QString());
    EXPECT_TRUE(awaitTask(controller().startListener()));
    const json groups = awaitTask(controller().getProxies());
    // No choice was made, so the group stands on its first member, PreProxy. The type "select"
    // from the configuration is reported as "Selector".
    EXPECT_EQ(groups["GLOBAL"]["now"], "PreProxy");
    EXPECT_EQ(groups["GLOBAL"]["type"], "Selector");
}

// After startListener the mixed port is a working HTTP proxy: plain requests and CONNECT tunnels reach a
// server on loopback.
TEST_F(FakeCoreTest, MixedPortCarriesPlainAndTunnelledTraffic)
{
    FakeHttpServer site;
    site.start();
    site.route(QStringLiteral("GET"), QStringLiteral("/hello"), FakeResponse::text("hello through the core"));

    startCore();
    // Asserted, not expected: without a loaded configuration and a running listener the requests
    // below could only fail.
    ASSERT_EQ(awaitTask(controller().setupConfig(writeConfig())), QString());
    ASSERT_TRUE(awaitTask(controller().startListener()));

    QNetworkAccessManager manager;
    // Set on the manager itself, so the request to a loopback address goes through the core
    // instead of straight to the site.
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(mixedPort)));
    QNetworkRequest request(site.url(QStringLiteral("/hello")));
    // Declared after the manager and so destroyed before it, which keeps the manager from deleting
    // the reply a second time as its child.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), QByteArray("hello through the core"));
    EXPECT_EQ(site.countTo(QStringLiteral("/hello")), 1);
    // The site's count alone would also be met by a direct request; the core's record shows that
    // the request passed through it, with the absolute URL a proxy receives.
    EXPECT_EQ(recorded(QStringLiteral("PROXY ")).value(0), QStringLiteral("PROXY GET %1").arg(site.url(QStringLiteral("/hello")).toString()));

    // A bare socket is used because the manager sends plain HTTP requests to a proxy without a
    // tunnel.
    QTcpSocket tunnel;
    tunnel.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(mixedPort));
    ASSERT_TRUE(tunnel.waitForConnected(2000));
    tunnel.write(QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n").arg(site.port()).toUtf8());
    QByteArray answer;
    // The answer may arrive in pieces, so it is collected until the blank line that ends the
    // header; only then may tunnel data be sent.
    ASSERT_TRUE(waitUntil([&] {
        answer += tunnel.readAll();
        return answer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    // Now the site is the one reading, so the request carries just the path and not the absolute
    // URL.
    tunnel.write("GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    ASSERT_TRUE(waitUntil([&] {
        response += tunnel.readAll();
        return response.contains("hello through the core");
    }));
    // One plain request and one through the tunnel.
    EXPECT_EQ(site.countTo(QStringLiteral("/hello")), 2);
}

}  // namespace
}  // namespace app::test
