// demo-panel: the fake service panel as a program, for running the client without a real panel.
// Usage: demo-panel [--port N] [--flavor v2board|v2boardRuel|quorrel|xboard] [--sspanel] [--demo-without-plan]
//                   [--hostile-notice deep|huge|endless-image].
// Prints the panel's URL on its first line, then the demo account's e-mail and password, and serves
// until killed.
// With --sspanel it is an SSPanel Metron panel (session cookies, "ret" replies, ticket pages).
// --hostile-notice makes the pop-up notice hostile, for measuring the client: 200,000 nested <div>
// (2.2 MB), 6 MB of text, or a header picture and a picture in the body that stream without end.

#include "fakes/fake_sspanel_panel.h"
#include "fakes/fake_v2board_panel.h"
#include "fakes/hostile_panel.h"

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
    QCommandLineOption hostileNoticeOption(QStringLiteral("hostile-notice"),
                                           QStringLiteral("Make the pop-up notice hostile: deep, huge or endless-image."),
                                           QStringLiteral("kind"));
    parser.addOption(hostileNoticeOption);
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
    app::test::HostilePanel pictures;
    if (parser.isSet(hostileNoticeOption)) {
        auto& popup = panel.notices[0];
        const QString kind = parser.value(hostileNoticeOption);
        if (kind == QLatin1String("deep")) {
            std::string content;
            for (int i = 0; i < 200000; ++i)
                content += "<div>";
            for (int i = 0; i < 200000; ++i)
                content += "</div>";
            popup["content"] = content;
        } else if (kind == QLatin1String("huge")) {
            popup["content"] = std::string(6 * 1024 * 1024, 'x');
        } else {
            app::test::HostilePanel::Reply endless;
            endless.contentType = "image/png";
            endless.body = QByteArray("\x89PNG\r\n\x1a\n", 8);
            endless.generatedBytes = qint64(1) << 50;
            endless.announce = false;
            pictures.route("/endless.png", endless);
            pictures.start();
            const std::string url = (pictures.apiUrl() + QStringLiteral("/endless.png")).toStdString();
            popup["img_url"] = url;
            popup["content"] = "<p>图片公告</p><img src=\"" + url + "\"><p>结束</p>";
        }
    }
    if (panel.start(static_cast<quint16>(parser.value(portOption).toUInt())) == 0) {
        std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("%s\n%s\n%s\n", qPrintable(panel.apiUrl()), qPrintable(app::test::FakeV2boardPanel::demoEmail()),
                qPrintable(app::test::FakeV2boardPanel::demoPassword()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
