// demo-panel: the fake service panel as a program, for running the client without a real panel.
// Usage: demo-panel [--port N] [--flavor v2board|v2boardRuel|quorrel|xboard] [--sspanel] [--demo-without-plan].
// Prints the panel's URL on its first line, then the demo account's e-mail and password, and serves
// until killed.
// With --sspanel it is an SSPanel Metron panel (session cookies, "ret" replies, ticket pages).

#include "fakes/fake_sspanel_panel.h"
#include "fakes/fake_v2board_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // The reader of the first lines may go away; later output must not end the panel.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption flavorOption(QStringLiteral("flavor"),
                                    QStringLiteral("Panel type: v2board, v2boardRuel, quorrel or xboard."),
                                    QStringLiteral("flavor"), QStringLiteral("quorrel"));
    parser.addOption(portOption);
    parser.addOption(flavorOption);
    QCommandLineOption sspanelOption(QStringLiteral("sspanel"), QStringLiteral("Serve an SSPanel Metron panel."));
    parser.addOption(sspanelOption);
    QCommandLineOption noPlanOption(QStringLiteral("demo-without-plan"),
                                    QStringLiteral("The demo account has no plan (the proxy is refused)."));
    parser.addOption(noPlanOption);
    parser.addHelpOption();
    parser.process(application);

    if (parser.isSet(sspanelOption)) {
        app::test::FakeSspanelPanel panel;
        if (panel.start(static_cast<quint16>(parser.value(portOption).toUInt())) == 0) {
            std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
            return 1;
        }
        std::printf("%s\n%s\n%s\n", qPrintable(panel.sspanelUrl()), qPrintable(app::test::FakeSspanelPanel::demoEmail()),
                    qPrintable(app::test::FakeSspanelPanel::demoPassword()));
        std::fflush(stdout);
        return QCoreApplication::exec();
    }

    using Flavor = app::test::FakeV2boardPanel::Flavor;
    const QString flavorName = parser.value(flavorOption);
    Flavor flavor = Flavor::quorrel;
    if (flavorName == QLatin1String("v2board"))
        flavor = Flavor::v2board;
    else if (flavorName == QLatin1String("v2boardRuel"))
        flavor = Flavor::v2boardRuel;
    else if (flavorName == QLatin1String("xboard"))
        flavor = Flavor::xboard;

    app::test::FakeV2boardPanel panel(flavor);
    if (parser.isSet(noPlanOption))
        panel.account(app::test::FakeV2boardPanel::demoEmail())["plan_id"] = nullptr;
    if (panel.start(static_cast<quint16>(parser.value(portOption).toUInt())) == 0) {
        std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("%s\n%s\n%s\n", qPrintable(panel.apiUrl()), qPrintable(app::test::FakeV2boardPanel::demoEmail()),
                qPrintable(app::test::FakeV2boardPanel::demoPassword()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
