// The fake proxy core: started with the link port as its only argument, it connects back to
// 127.0.0.1:<port> and answers each JSON line with a reply line of the same id and method.

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    bool ok = false;
    const quint16 port = args.size() > 1 ? static_cast<quint16>(args.at(1).toUInt(&ok)) : 0;
    if (!ok || port == 0) {
        std::fprintf(stderr, "usage: %s <link port>\n", argv[0]);
        return 2;
    }

    QTcpSocket link;
    QObject::connect(&link, &QTcpSocket::disconnected, &application, &QCoreApplication::quit);
    QObject::connect(&link, &QTcpSocket::readyRead, &link, [&link] {
        while (link.canReadLine()) {
            const auto request = nlohmann::json::parse(link.readLine().toStdString(), nullptr, false);
            if (!request.is_object())
                continue;
            nlohmann::json reply = {{"id", request.value("id", "")}, {"method", request.value("method", "")},
                                    {"data", ""}, {"code", 0}, {"message", ""}};
            link.write(QByteArray::fromStdString(reply.dump()) + '\n');
        }
    });
    link.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!link.waitForConnected(5000))
        return 3;
    std::printf("fake core connected to 127.0.0.1:%u\n", port);
    std::fflush(stdout);
    return QCoreApplication::exec();
}
