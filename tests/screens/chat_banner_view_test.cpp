// The customer-service banner over the main frame, in a real (offscreen) 400 x 700 window: it keeps its
// margins inside the window, a stream of messages updates the one banner in place, and a click with
// the mouse where it covers the notice bell opens customer service alone.

#include "home_test_support.h"

#include "common/page_window.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_chatwoot_server.h"
#include "module/qml_modules.h"
#include "state/user_provider.h"
#include "support/chatwoot_message.h"
#include "support/customer_service.h"
#include "support/chatwoot_test_support.h"
#include "ui/shell_palette.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTest>

using namespace std::chrono_literals;

namespace app::test {
namespace chat_banner_view_test {

// The home page behind the banner runs on the fake panel and the fake core, as in the home page tests.
class ChatBannerViewTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        ShellPalette::instance().setDark(false);
        NavigationService::instance().attachNavigator(&navigator);
        // Customer service is the native chat on the fake server: a tap on the banner opens its page.
        AppConfig config = AppConfigService::instance().config();
        config.customerService = CustomerServiceConfig();
        config.customerService.chatwoot.baseUrl = chat.baseUrl();
        config.customerService.chatwoot.inboxIdentifier = chat.inbox();
        AppConfigService::instance().useConfig(config);
        signInDemo();
    }
    void TearDown() override
    {
        frameWindow.close();
        CustomerService::instance().setChatOpen(false);
        NavigationService::instance().attachNavigator(nullptr);
        HomeTest::TearDown();
    }

    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }
    QQuickItem* find(const std::function<bool(QQuickItem*)>& match) const
    {
        for (QQuickItem* item : allItems(frameWindow.window()->contentItem())) {
            if (item->isVisible() && match(item))
                return item;
        }
        return nullptr;
    }
    QQuickItem* card() const
    {
        return find([](QQuickItem* item) { return item->objectName() == QLatin1String("customerServiceBannerCard"); });
    }
    QQuickItem* bell() const
    {
        return find([](QQuickItem* item) {
            return QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("NoticeButton"));
        });
    }
    static QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    static ChatwootMessage agentMessage(const QString& text)
    {
        ChatwootMessage message;
        message.id = 1;
        message.content = text;
        message.messageType = 1;
        message.sender = ChatwootSender{7, QStringLiteral("客服小王"), {}, QStringLiteral("user")};
        return message;
    }

    static QStringList pages() { return NavigationService::instance().pages(); }

    FakeChatwootServer chat;
    ChatwootEventsToFake events{chat};
    PageWindow frameWindow;
    QObject navigator;
};

TEST_F(ChatBannerViewTest, TheBannerStaysInsideTheWindowAndAStreamUpdatesIt)
{
    ASSERT_NE(frameWindow.show(QStringLiteral("qrc:/Pendrix/Home/MainScreen.qml")), nullptr);
    spinFor(500ms);
    emit CustomerService::instance().newMessage(agentMessage(QStringLiteral("您好，请问有什么可以帮您？")));
    spinFor(500ms);  // slid in
    const QPointer<QQuickItem> shown = card();
    ASSERT_NE(shown, nullptr);
    const QRectF rect = sceneRect(shown);
    EXPECT_DOUBLE_EQ(rect.left(), 16);
    EXPECT_DOUBLE_EQ(rect.right(), 400 - 16);
    EXPECT_DOUBLE_EQ(rect.top(), 28 + 8);
    QQuickItem* view = find([](QQuickItem* item) { return item->property("text").toString() == QStringLiteral("查看"); });
    ASSERT_NE(view, nullptr);
    EXPECT_LE(sceneRect(view).right(), 400 - 16 - 16);

    // A stream of messages: the same banner, its text following, and no binding loop.
    for (int i = 0; i < 40; ++i) {
        emit CustomerService::instance().newMessage(agentMessage(QStringLiteral("第 %1 条").arg(i)));
        spinFor(10ms);
    }
    spinFor(400ms);
    EXPECT_EQ(card(), shown.data());
    EXPECT_NE(find([](QQuickItem* item) { return item->property("text").toString() == QStringLiteral("第 39 条"); }), nullptr);
    EXPECT_FALSE(logs.contains(QStringLiteral("Binding loop")));
    EXPECT_FALSE(logs.contains(QStringLiteral("binding loop")));

    // With PENDRIX_PAGE_SHOTS, pictures in light and dark for people to look at.
    if (!PageWindow::shotsFolder().isEmpty()) {
        frameWindow.save(QStringLiteral("chat-banner-light.png"), 0ms);
        ShellPalette::instance().setDark(true);
        emit CustomerService::instance().newMessage(agentMessage(QStringLiteral("您好，续费请在商店购买套餐，完成后重新连接即可。")));
        frameWindow.save(QStringLiteral("chat-banner-dark.png"), 600ms);
        ShellPalette::instance().setDark(false);
    }
}

// The banner slides over the bell: a click there opens the chat page and leaves the notice drop-down
// shut. Without the banner the same click opens the drop-down (the bell is really there).
TEST_F(ChatBannerViewTest, AClickOnTheBannerOverTheBellOpensTheChatAlone)
{
    ASSERT_NE(frameWindow.show(QStringLiteral("qrc:/Pendrix/Home/MainScreen.qml")), nullptr);
    spinFor(500ms);
    QQuickItem* noticeBell = bell();
    ASSERT_NE(noticeBell, nullptr);
    QObject* notices = noticeBell->property("model").value<QObject*>();
    ASSERT_NE(notices, nullptr);
    const QPoint bellCentre = sceneRect(noticeBell).center().toPoint();

    emit CustomerService::instance().newMessage(agentMessage(QStringLiteral("您的工单有新回复")));
    spinFor(500ms);
    ASSERT_NE(card(), nullptr);
    ASSERT_TRUE(sceneRect(card()).contains(bellCentre));
    const QStringList before = pages();
    QTest::mouseClick(frameWindow.window(), Qt::LeftButton, {}, bellCentre);
    spinFor(600ms);  // the banner slides away, then its tap acts
    EXPECT_FALSE(notices->property("dropdownOpen").toBool());
    EXPECT_EQ(card(), nullptr);
    EXPECT_EQ(pages().size(), before.size() + 1) << pages().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(CustomerService::instance().isChatOpen() || pages().last().contains(QLatin1String("Chatwoot")))
        << pages().join(QLatin1Char(',')).toStdString();

    NavigationService::instance().pop();
    CustomerService::instance().setChatOpen(false);
    spinFor(100ms);
    QTest::mouseClick(frameWindow.window(), Qt::LeftButton, {}, bellCentre);
    spinFor(300ms);
    EXPECT_TRUE(notices->property("dropdownOpen").toBool());
}

}  // namespace chat_banner_view_test
}  // namespace app::test
