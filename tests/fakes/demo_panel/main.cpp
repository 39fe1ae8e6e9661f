// demo-panel: the fake service panel as a program, for running the client without a real panel.
// Usage: demo-panel [--port N]. Prints the panel's URL on its first line and serves until killed.

#include "fakes/fake_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.addHelpOption();
    parser.process(application);

    app::test::FakePanel panel;
    if (panel.start(static_cast<quint16>(parser.value(portOption).toUInt())) == 0) {
        std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("%s\n", qPrintable(panel.apiUrl()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
