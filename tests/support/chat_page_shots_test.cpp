// Pictures of the native chat page against the fake Chatwoot server, for people to look at: rendered
// off screen in a 400 x 700 window and saved as PNG files into the folder named by PENDRIX_PAGE_SHOTS.
// Skipped when that is not set.

#include "common/page_window.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_chatwoot_server.h"
#include "module/qml_modules.h"
#include "support/chatwoot_chat_screen.h"
#include "support/chatwoot_test_support.h"
#include "support/customer_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Runs the page twice, light and then dark, against one conversation seeded beforehand. Each pass
// waits for the history and the live socket before it pushes anything, so that the pictures show a
// settled page and not a half-loaded one.
TEST(ChatPageShots, ConversationTypingAndEmojiPanel)
{
    if (PageWindow::shotsFolder().isEmpty())
        GTEST_SKIP() << "PENDRIX_PAGE_SHOTS names no folder";
    TempFolders folders;
    FakeChatwootServer server;
    ChatwootEventsToFake events(server);
    // A second loopback server holds the picture, so the image bubble loads over HTTP without
    // leaving the machine.
    FakeHttpServer images;
    ASSERT_NE(images.start(), 0);
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(QColor(0x38BDF8));
    QByteArray png;
    // The buffer writes into `png` in memory, so no image file is needed on disk.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    images.route("GET", "/screen.png", FakeResponse::text(png, "image/png"));

    CustomerServiceConfig section;
    section.chatwoot.baseUrl = server.baseUrl();
    section.chatwoot.inboxIdentifier = server.inbox();
    AppConfig config = AppConfig::builtinDefault();
    config.customerService = section;
    AppConfigService::instance().useConfig(config);
    User user;
    user.id = 7;
    user.email = QStringLiteral("alice@example.com");
    CustomerService::instance().setUser(user);

    // The conversation does not exist yet: the messages are stored under the id the server hands
    // out next, so the page finds them once it has connected.
    const qint64 conversation = server.lastConversation() + 1;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // 26 hours is longer than any calendar day, so these two messages carry an earlier date than
    // today whatever the time of the run, and the date headers have something to show.
    server.addMessage(conversation, QStringLiteral("您好，这里是 Larkvale 客服，请问有什么可以帮您？"), 1, now - 26 * 3600);
    server.addMessage(conversation, QStringLiteral("节点连不上了，一直超时"), 0, now - 26 * 3600 + 60);
    server.addMessage(conversation, QStringLiteral("请把设置页的截图发给我们"), 1, now - 600);
    // No text at all, only an attachment: the bubble that consists of the picture alone.
    server.addMessage(conversation, QString(), 0, now - 500,
                      Json::array({Json{{"file_type", "image"},
                                        {"data_url", images.url("/screen.png").toString().toStdString()}}}));
    server.addMessage(conversation, QStringLiteral("日志在这里"), 0, now - 400,
                      Json::array({Json{{"file_type", "file"}, {"data_url", "https://files.example/log.txt"},
                                        {"file_name", "pendrix-log.txt"}}}));

    // The style has to be chosen before the first QML that uses Qt Quick Controls is loaded; later
    // calls have no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    QObject navigator;
    NavigationService::instance().attachNavigator(&navigator);
    for (const bool dark : {false, true}) {
        ShellPalette::instance().setDark(dark);
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        // Read again on each pass: 5 seeded messages in the light pass, and 6 in the dark one
        // because the agent message pushed below stays in the conversation.
        const int before = static_cast<int>(server.messagesOf(conversation).size());
        PageWindow pages;
        QQuickItem* item = pages.show(QStringLiteral("qrc:/Pendrix/Support/ChatwootChatScreen.qml"));
        auto* screen = item->findChild<ChatwootChatScreen*>();
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !screen->isConnecting() && screen->messages()->count() == before; }));
        // A push sent before the page has subscribed would reach nobody, and the next wait would
        // run out.
        ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() >= 1; }));
        server.pushTyping(conversation, true);
        server.pushAgentMessage(conversation, QStringLiteral("收到，我们看一下 👀"), now);
        ASSERT_TRUE(waitUntil([&] { return screen->messages()->count() == before + 1 && screen->isAgentTyping(); }));
        pages.save(QStringLiteral("chat") + suffix, std::chrono::milliseconds(1500));
        // The second picture has the panel open over the input 谢谢❤️.
        screen->setInputText(QStringLiteral("谢谢"));
        screen->toggleEmojiPicker();
        screen->appendEmoji(QStringLiteral("❤️"));
        pages.save(QStringLiteral("chat-emoji") + suffix, std::chrono::milliseconds(800));
        pages.close();
    }
    // These services live as long as the process, so the theme, the user and the configuration
    // would leak into the next test. The navigator is a local object and has to be detached before
    // it goes out of scope.
    ShellPalette::instance().setDark(false);
    NavigationService::instance().attachNavigator(nullptr);
    CustomerService::instance().clearUser();
    CustomerService::instance().setChatOpen(false);
    AppConfigService::instance().useConfig(AppConfig::builtinDefault());
}

}  // namespace
}  // namespace app::test
