// The ticket pages as QML views: each loads from its route without a QML warning, and, when
// PENDRIX_PAGE_SHOTS names a folder, pictures of them with the demo account of the fake panel.

#include "screens/screens_test_support.h"

#include "common/page_window.h"

#include "module/qml_modules.h"
#include "panel/api_registry.h"
#include "shell/root_app.h"
#include "state/user_provider.h"
#include "support/create_ticket_dialog.h"
#include "support/ticket_detail_screen.h"
#include "support/ticket_list_screen.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace app::test {
namespace ticket_pages_view_test {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

class TicketPagesView : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        NavigationService::instance().attachNavigator(&navigator);
        awaitTask(UserProvider::instance().logout());
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
    }

    void TearDown() override
    {
        pages.close();
        awaitTask(UserProvider::instance().logout());
        NavigationService::instance().reset();
        ScreenTest::TearDown();
    }

    QQuickItem* show(const QString& route, const QVariantMap& properties = {})
    {
        const QUrl url = RootApp::defaultRoutes().value(route);
        EXPECT_TRUE(url.isValid()) << route.toStdString();
        return pages.show(url.toString(), properties);
    }

    void save(const QString& name)
    {
        if (!PageWindow::shotsFolder().isEmpty())
            pages.save(name, std::chrono::milliseconds(700));  // let the pictures settle (animations)
    }

    QObject navigator;
    PageWindow pages;
};

TEST_F(TicketPagesView, PagesLoadWithoutWarningsAndShowTheirData)
{
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    warnings.clear();

    // A second, closed ticket beside the demo's open one, its subject written with markup.
    const QString marked = QStringLiteral("<b>如何</b>更换<a href=\"https://example.com\">订阅</a>");
    panel.tickets.push_back({{"user", FakeV2boardPanel::demoEmail().toStdString()}, {"id", 2}, {"level", 0},
                             {"reply_status", 0}, {"status", 1}, {"subject", marked.toStdString()},
                             {"created_at", 1765000000}, {"updated_at", 1765003600},
                             {"message", nlohmann::ordered_json::array()}});
    QQuickItem* item = show(QStringLiteral("/tickets"));
    ASSERT_NE(item, nullptr);
    auto* list = item->findChild<TicketListScreen*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
    EXPECT_EQ(list->tickets()->count(), 2);
    // The panel's texts are shown as plain text: the markup is visible, nothing is a link.
    int subjectsShown = 0;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* node) {
        if (node->inherits("QQuickText") && node->property("text").toString() == marked) {
            ++subjectsShown;
            EXPECT_EQ(node->property("textFormat").toInt(), 0 /* Text.PlainText */);
        }
        for (QQuickItem* child : node->childItems())
            visit(child);
    };
    visit(item);
    EXPECT_EQ(subjectsShown, 1);
    save(QStringLiteral("tickets.png"));

    item = show(QStringLiteral("/create-ticket"));
    ASSERT_NE(item, nullptr);
    save(QStringLiteral("create-ticket.png"));

    item = show(QStringLiteral("/ticket-detail"), {{QStringLiteral("ticketId"), 1}});
    ASSERT_NE(item, nullptr);
    auto* detail = item->findChild<TicketDetailScreen*>();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->ticketId(), 1);
    EXPECT_EQ(detail->messages()->count(), 2);
    save(QStringLiteral("ticket-detail.png"));

    // A closed ticket: the banner in place of the reply bar.
    awaitTask(ApiRegistry::instance().ticketApi().close(1));
    awaitTask(detail->load());
    EXPECT_TRUE(detail->isClosed());
    save(QStringLiteral("ticket-detail-closed.png"));

    pages.close();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// "创建工单" with the keyboard alone: Tab moves from control to control (the priority chips, the
// description, the submit button) and never types a tab into the description; Shift+Tab goes back;
// Space chooses a chip and Enter presses the submit button.
TEST_F(TicketPagesView, CreateTicketIsUsableWithTheKeyboardAlone)
{
    QQuickItem* item = show(QStringLiteral("/create-ticket"));
    ASSERT_NE(item, nullptr);
    QQuickWindow* window = pages.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* model = item->findChild<CreateTicketDialog*>();
    auto* subject = item->findChild<QQuickItem*>(QStringLiteral("subjectField"));
    auto* description = item->findChild<QQuickItem*>(QStringLiteral("descriptionField"));
    auto* submit = item->findChild<QQuickItem*>(QStringLiteral("submitButton"));
    ASSERT_TRUE(model && subject && description && submit);
    ASSERT_TRUE(model->showsLevel());
    const auto key = [window](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWindow*>(window), k, modifiers);
    };
    const auto typeText = [window](const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(static_cast<QWindow*>(window), *c);
    };

    subject->forceActiveFocus();
    typeText("VPN");
    EXPECT_EQ(model->subject(), QStringLiteral("VPN"));
    // The three priority chips follow the subject; Space chooses the focused one.
    for (int level = 0; level < 3; ++level) {
        key(Qt::Key_Tab);
        ASSERT_NE(window->activeFocusItem(), nullptr);
        EXPECT_EQ(window->activeFocusItem()->property("modelData").toInt(), level);
    }
    key(Qt::Key_Space);
    EXPECT_EQ(model->level(), 2);
    key(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), description);
    typeText("slow");
    // Tab leaves the description as it is and reaches the submit button; Shift+Tab comes back.
    key(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), submit);
    EXPECT_EQ(model->message(), QStringLiteral("slow"));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->activeFocusItem(), description);
    EXPECT_EQ(model->message(), QStringLiteral("slow"));
    key(Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), submit);

    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/ticket/save")) == 1; }));
    const nlohmann::ordered_json sent = panel.requestsTo(QStringLiteral("/api/v1/user/ticket/save")).first().json();
    EXPECT_EQ(sent["subject"], "VPN");
    EXPECT_EQ(sent["message"], "slow");
    EXPECT_EQ(sent["level"], 2);
    ASSERT_TRUE(waitUntil([&] { return !model->isSubmitting(); }));
}

}  // namespace ticket_pages_view_test
}  // namespace app::test
