// demo-panel: the fake service panel as a program, for running the client without a real panel.
// Usage: demo-panel [--port N] [--flavor v2board|v2boardRuel|quorrel|xboard|sspanel] [--sspanel]
//                   [--demo-without-plan] [--client-config FILE] [--hostile-notice KIND]
//                   [--notice-delay SECONDS] [--hostile-subscription yaml-alias|vmess-name]
// Prints the panel's URL on its first line, then the demo account's e-mail and password, and serves
// until killed.
// With --sspanel (or --flavor sspanel) it is an SSPanel Metron panel (session cookies, "ret" replies,
// ticket pages).
// With --client-config it also starts the fake card shop and the fake chat server (a Chatwoot API inbox)
// and writes a local client configuration to FILE that points at all three and turns on every feature
// a configuration can turn on. The chat server then takes the demo agent's messages: a POST of a text
// to "<chat server>/demo/agent-message" says it in the newest conversation.
// --hostile-notice makes the pop-up notice of a V2Board-style panel hostile, for measuring the client:
//   deep               200,000 nested <div> (2.2 MB)
//   huge               6 MB of text
//   endless-image      a header picture and a picture in the body that stream without end
//   pictures           40 <img> at distinct addresses of this panel, each a 49 KB PNG of 4096x4090
//   markdown-emphasis  "*a" x 32,000 (Markdown, no tag)
//   markdown-strong    "**a" x 21,000
//   markdown-list      "- a\n" x 16,000
//   blocks-paragraphs  "a\n\n" x 21,333
//   blocks-p           "<p>x" x 16,000
//   blocks-tables      31 nested tables, the innermost holding 12,700 cells
//   blocks-lists       31 nested <ol>, the innermost holding 12,000 <li>
// (each of the last seven within 64 Ki characters and 32 levels). --notice-delay makes the notice list
// answer after that many seconds, so that a client can be connected before the notice comes.
// --hostile-subscription makes the demo account's subscription hostile: "yaml-alias" is a Clash YAML
// document with one anchor on a 1 MB scalar and one proxy entry that refers to it 3,000 times;
// "vmess-name" is the Base64 list of share links with a vmess link whose name ("ps") is 7 MB.

#include "fakes/fake_card_shop.h"
#include "fakes/fake_chatwoot_server.h"
#include "fakes/fake_sspanel_panel.h"
#include "fakes/fake_v2board_panel.h"
#include "fakes/hostile_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// The SSPanel Metron plans of the demo panel's shop, as an operator writes them into the configuration
// (the panel itself does not group its shop items into plans and periods).
Json sspanelConfig()
{
    auto period = [](const char* cycle, double price, int shopId) {
        return Json{{"cycle", cycle}, {"price", price}, {"shopId", shopId}, {"bandwidth", 100}};
    };
    return Json{
        {"paymentMethods", Json::array({Json{{"type", "alipay"}, {"name", "支付宝"}},
                                        Json{{"type", "wxpay"}, {"name", "微信支付"}}})},
        {"shop", Json::array({Json{{"classId", 1},
                                   {"name", "标准版"},
                                   {"periods", Json::array({period("month", 15, 1), period("quarter", 42, 2),
                                                            period("year", 150, 3)})}},
                              Json{{"classId", 2},
                                   {"name", "高级版"},
                                   {"periods", Json::array({Json{{"cycle", "month"}, {"price", 30}, {"shopId", 4},
                                                                 {"bandwidth", 300}}})}}})}};
}

// Every switch that a configuration can turn on: the card shop, customer service on the chat server,
// the user's own theme colours, recharge, commission transfer (withdrawal is the panel's own setting).
Json clientConfig(const QString& flavor, const QString& panelUrl, const QString& shopUrl, const QString& chatUrl,
                  const QString& inbox)
{
    Json config{
        {"panelType", flavor.toStdString()},
        {"apiSettings", {{"urls", Json::array({panelUrl.toStdString()})}}},
        {"features",
         {{"shop", {{"enable", true}, {"surplusEnable", true}}},
          {"coupon", true},
          {"giftcard", true},
          {"commissionTransfer", true},
          {"couponFetch", true},
          {"depositAmounts", Json::array({10, 30, 50, 100})},
          {"checkin", true},
          {"luckyCheckin", true},
          {"newPeriod", true},
          {"autoRenewal", true},
          {"deleteAccount", true},
          {"ticket", true},
          {"invite", true},
          {"trafficDetail", true},
          {"changePassword", true},
          {"perAppProxy", true}}},
        {"enableCheckin", true},
        {"enableCoupon", true},
        {"enableGiftcard", true},
        {"customerService", {{"chatwoot", {{"baseUrl", chatUrl.toStdString()}, {"inboxIdentifier", inbox.toStdString()}}}}},
        {"faka", {{"enabled", true}, {"baseUrl", shopUrl.toStdString()}, {"title", "账号商城"}}},
        {"theme", {{"allowUserCustomTheme", true}}},
    };
    if (flavor == QLatin1String("sspanel"))
        config["sspanelMetronConfig"] = sspanelConfig();
    return config;
}

bool writeText(const QString& path, const QByteArray& text)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
}

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A PNG of 4096x4090 pixels of one colour: 49 KB on the wire, 64 MB once decoded.
QByteArray largeFlatPicture()
{
    QImage image(4096, 4090, QImage::Format_RGB888);
    image.fill(QColor(0x4a, 0x90, 0xd9));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);  // the strongest compression
    return png;
}

// Makes the pop-up notice hostile: one of the kinds above. Pictures come from `pictures` (endless) or
// from the panel itself.
bool makeNoticeHostile(Json& popup, const QString& kind, app::test::HostilePanel& pictures,
                       app::test::FakeV2boardPanel& panel)
{
    if (kind == QLatin1String("deep")) {
        popup["content"] = repeated("<div>", 200000) + repeated("</div>", 200000);
    } else if (kind == QLatin1String("huge")) {
        popup["content"] = std::string(6 * 1024 * 1024, 'x');
    } else if (kind == QLatin1String("endless-image")) {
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
    } else if (kind == QLatin1String("pictures")) {
        const app::test::FakeResponse picture = app::test::FakeResponse::text(largeFlatPicture(), "image/png");
        std::string content = "<p>图片公告</p>";
        for (int i = 1; i <= 40; ++i) {
            const QString path = QStringLiteral("/pictures/%1.png").arg(i);
            panel.route(QStringLiteral("GET"), path, picture);
            content += "<p><img src=\"" + (panel.baseUrl() + path).toStdString() + "\"></p>";
        }
        popup["content"] = content + "<p>结束</p>";
    } else if (kind == QLatin1String("markdown-emphasis")) {
        popup["content"] = repeated("*a", 32000);
    } else if (kind == QLatin1String("markdown-strong")) {
        popup["content"] = repeated("**a", 21000);
    } else if (kind == QLatin1String("markdown-list")) {
        popup["content"] = repeated("- a\n", 16000);
    } else if (kind == QLatin1String("blocks-paragraphs")) {
        popup["content"] = repeated("a\n\n", 21333);
    } else if (kind == QLatin1String("blocks-p")) {
        popup["content"] = repeated("<p>x", 16000);
    } else if (kind == QLatin1String("blocks-tables")) {
        // 127 rows of 100 cells in the innermost of 31 tables.
        popup["content"] = repeated("<table><tr><td>", 30) + "<table>" + repeated("<tr>" + repeated("<td>x", 100), 127)
            + "</table>" + repeated("</td></tr></table>", 30);
    } else if (kind == QLatin1String("blocks-lists")) {
        popup["content"] = repeated("<ol><li>", 30) + "<ol>" + repeated("<li>x", 12000) + "</ol>" + repeated("</li></ol>", 30);
    } else {
        return false;
    }
    return true;
}

// The hostile subscription of the demo account: its Base64 share links or its Clash YAML document.
QByteArray hostileSubscription(const QString& kind, const QStringList& shareLinks)
{
    if (kind == QLatin1String("yaml-alias")) {
        std::string yaml = "anchor: &big \"" + std::string(1024 * 1024, 'x') + "\"\n";
        yaml += "proxies:\n";
        yaml += "  - {name: \"🇭🇰 香港 01\", type: ss, server: 127.0.0.1, port: 18388, cipher: aes-256-gcm, password: demo-password}\n";
        yaml += "  - name: \"🇯🇵 日本 01\"\n    type: ss\n    server: 127.0.0.1\n    port: 18389\n    cipher: aes-256-gcm\n"
                "    password: demo-password\n    alpn: [";
        for (int i = 0; i < 3000; ++i)
            yaml += i == 0 ? "*big" : ", *big";
        yaml += "]\n";
        return QByteArray::fromStdString(yaml);
    }
    if (kind == QLatin1String("vmess-name")) {
        const Json vmess{{"v", "2"}, {"ps", std::string(7 * 1024 * 1024, 'n')}, {"add", "127.0.0.1"}, {"port", "18390"},
                         {"id", "b831381d-6324-4d53-ad4f-8cda48b30811"}, {"aid", "0"}, {"net", "tcp"},
                         {"type", "none"}, {"tls", ""}};
        QStringList links = shareLinks;
        links << QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(vmess.dump()).toBase64());
        return links.join(QLatin1Char('\n')).toUtf8().toBase64();
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    // The reader of the first lines may go away; later output must not end the panel.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption flavorOption(QStringLiteral("flavor"),
                                    QStringLiteral("Panel type: v2board, v2boardRuel, quorrel, xboard or sspanel."),
                                    QStringLiteral("flavor"), QStringLiteral("quorrel"));
    parser.addOption(portOption);
    parser.addOption(flavorOption);
    QCommandLineOption sspanelOption(QStringLiteral("sspanel"), QStringLiteral("Serve an SSPanel Metron panel."));
    parser.addOption(sspanelOption);
    QCommandLineOption noPlanOption(QStringLiteral("demo-without-plan"),
                                    QStringLiteral("The demo account has no plan (the proxy is refused)."));
    parser.addOption(noPlanOption);
    QCommandLineOption hostileNoticeOption(QStringLiteral("hostile-notice"),
                                           QStringLiteral("Make the pop-up notice hostile (see the kinds above)."),
                                           QStringLiteral("kind"));
    parser.addOption(hostileNoticeOption);
    QCommandLineOption noticeDelayOption(QStringLiteral("notice-delay"),
                                         QStringLiteral("The notice list answers after this many seconds."),
                                         QStringLiteral("seconds"), QStringLiteral("0"));
    parser.addOption(noticeDelayOption);
    QCommandLineOption hostileSubscriptionOption(QStringLiteral("hostile-subscription"),
                                                 QStringLiteral("Make the subscription hostile: yaml-alias or vmess-name."),
                                                 QStringLiteral("kind"));
    parser.addOption(hostileSubscriptionOption);
    QCommandLineOption configOption(
        QStringLiteral("client-config"),
        QStringLiteral("Also start the card shop and the chat server, and write a client configuration for all three."),
        QStringLiteral("file"));
    parser.addOption(configOption);
    parser.addHelpOption();
    parser.process(application);

    const QString flavorName = parser.isSet(sspanelOption) ? QStringLiteral("sspanel") : parser.value(flavorOption);
    const quint16 port = static_cast<quint16>(parser.value(portOption).toUInt());

    app::test::HostilePanel pictures;
    std::unique_ptr<app::test::FakePanel> panel;
    QString panelUrl;
    QString email;
    QString password;
    if (flavorName == QLatin1String("sspanel")) {
        auto sspanel = std::make_unique<app::test::FakeSspanelPanel>();
        if (sspanel->start(port) == 0) {
            std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%u\n", port);
            return 1;
        }
        panelUrl = sspanel->sspanelUrl();
        email = app::test::FakeSspanelPanel::demoEmail();
        password = app::test::FakeSspanelPanel::demoPassword();
        panel = std::move(sspanel);
    } else {
        using Flavor = app::test::FakeV2boardPanel::Flavor;
        Flavor flavor = Flavor::quorrel;
        if (flavorName == QLatin1String("v2board"))
            flavor = Flavor::v2board;
        else if (flavorName == QLatin1String("v2boardRuel"))
            flavor = Flavor::v2boardRuel;
        else if (flavorName == QLatin1String("xboard"))
            flavor = Flavor::xboard;
        auto v2board = std::make_unique<app::test::FakeV2boardPanel>(flavor);
        if (parser.isSet(noPlanOption))
            v2board->account(app::test::FakeV2boardPanel::demoEmail())["plan_id"] = nullptr;
        v2board->noticeDelayMs = parser.value(noticeDelayOption).toInt() * 1000;
        if (v2board->start(port) == 0) {
            std::fprintf(stderr, "demo-panel: cannot listen on 127.0.0.1:%u\n", port);
            return 1;
        }
        if (parser.isSet(hostileNoticeOption)
            && !makeNoticeHostile(v2board->notices[0], parser.value(hostileNoticeOption), pictures, *v2board)) {
            std::fprintf(stderr, "demo-panel: no such hostile notice: %s\n", qPrintable(parser.value(hostileNoticeOption)));
            return 1;
        }
        if (parser.isSet(hostileSubscriptionOption)) {
            const QByteArray body = hostileSubscription(parser.value(hostileSubscriptionOption), v2board->shareLinks());
            if (body.isEmpty()) {
                std::fprintf(stderr, "demo-panel: no such hostile subscription: %s\n",
                             qPrintable(parser.value(hostileSubscriptionOption)));
                return 1;
            }
            v2board->route(QStringLiteral("GET"), QStringLiteral("/api/v1/client/subscribe"),
                           app::test::FakeResponse::text(body));
        }
        panelUrl = v2board->apiUrl();
        email = app::test::FakeV2boardPanel::demoEmail();
        password = app::test::FakeV2boardPanel::demoPassword();
        panel = std::move(v2board);
    }

    std::unique_ptr<app::test::FakeCardShop> cardShop;
    std::unique_ptr<app::test::FakeChatwootServer> chat;
    if (parser.isSet(configOption)) {
        cardShop = std::make_unique<app::test::FakeCardShop>();
        if (cardShop->start() == 0) {
            std::fprintf(stderr, "demo-panel: the card shop cannot listen\n");
            return 1;
        }
        // The demo account bought a month card from the shop once: the order query has something to show.
        const QString tradeNo = QStringLiteral("2026099001");
        cardShop->orders[tradeNo] = Json{{"id", 1},
                                         {"trade_no", tradeNo.toStdString()},
                                         {"amount", 9.9},
                                         {"status", 0},
                                         {"create_time", "2026-12-01 10:00:00"},
                                         {"commodity", {{"id", 11}, {"name", "月卡激活码"}, {"cover", nullptr}}},
                                         {"pay", {{"id", 3}, {"name", "支付宝"}, {"icon", ""}}},
                                         {"card_num", 1},
                                         {"contact", email.toStdString()},
                                         {"password", ""}};
        cardShop->markPaid(tradeNo);
        chat = std::make_unique<app::test::FakeChatwootServer>();
        app::test::FakeChatwootServer* server = chat.get();
        server->server().route(QStringLiteral("POST"), QStringLiteral("/demo/agent-message"),
                               [server](const app::test::RecordedRequest& request) {
                                   const QString text = QString::fromUtf8(request.body).trimmed();
                                   if (text.isEmpty() || server->conversationCount() == 0)
                                       return app::test::FakeResponse::withStatus(409);
                                   server->pushAgentMessage(server->lastConversation(), text,
                                                            QDateTime::currentSecsSinceEpoch());
                                   return app::test::FakeResponse::withStatus(204);
                               });
        const Json config = clientConfig(flavorName == QLatin1String("sspanel") ? QStringLiteral("sspanel") : flavorName,
                                         panelUrl, cardShop->baseUrl(), server->baseUrl(), server->inbox());
        if (!writeText(parser.value(configOption), QByteArray::fromStdString(config.dump(2)))) {
            std::fprintf(stderr, "demo-panel: cannot write %s\n", qPrintable(parser.value(configOption)));
            return 1;
        }
        std::fprintf(stderr, "demo-panel: card shop %s, chat server %s (agent: POST a text to %s/demo/agent-message)\n",
                     qPrintable(cardShop->baseUrl()), qPrintable(server->baseUrl()), qPrintable(server->baseUrl()));
    }

    std::printf("%s\n%s\n%s\n", qPrintable(panelUrl), qPrintable(email), qPrintable(password));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
