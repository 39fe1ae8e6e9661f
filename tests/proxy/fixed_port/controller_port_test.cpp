// The controller on its fixed address, 127.0.0.1:19090, as the generated configuration names it. These
// tests share one ctest resource lock because they all need that port.

#include "core_fixture.h"

namespace app::test {
namespace {

class FixedControllerPortTest : public CoreFixture {};

TEST_F(FixedControllerPortTest, ClientReachesTheCoreOnPort19090)
{
    EXPECT_EQ(ControllerClient::defaultBaseAddress(), QUrl(QStringLiteral("http://127.0.0.1:19090")));
    EXPECT_EQ(ControllerClient().baseAddress(), QUrl(QStringLiteral("http://127.0.0.1:19090")));

    startCore();
    const QString yaml = QStringLiteral(
                             "mixed-port: %1\n"
                             "external-controller: 127.0.0.1:19090\n"
                             "secret: \"Abc123\"\n"
                             "proxies:\n  - {name: A, type: ss, server: 127.0.0.1, port: 1}\n"
                             "proxy-groups:\n  - {name: Vemra, type: select, proxies: [A]}\n"
                             "rules:\n  - MATCH,Vemra\n")
                             .arg(freePort());
    ASSERT_EQ(awaitTask(controller().setupConfig(writeFile(QStringLiteral("config.yaml"), yaml))), QString());
    ControllerClient::setSecret(QStringLiteral("Abc123"));
    EXPECT_FALSE(awaitTask(ControllerClient().getVersion()).isEmpty());
    EXPECT_EQ(awaitTask(controller().testDelay(QStringLiteral("A"))), 100);
    EXPECT_EQ(recorded(QStringLiteral("HTTP ")).size(), 2);

    // Once the core is gone nothing answers there.
    awaitTask(controller().stop());
    EXPECT_THROW(awaitTask(ControllerClient().getVersion()), std::runtime_error);
}

}  // namespace
}  // namespace app::test
