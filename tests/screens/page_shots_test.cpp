// Pictures of the home screens' pages with the demo account of the fake panel, for people to look
// at: rendered off screen in a 400 x 700 window and saved as PNG files into the folder named by
// PENDRIX_PAGE_SHOTS. Skipped when that is not set.

#include "page_shot_test.h"

#include "config/secure_storage.h"
#include "fakes/fake_http_server.h"
#include "screens/home/checkin_screen.h"
#include "screens/home/notice_button.h"
#include "screens/home/notice_detail_dialog.h"
#include "state/user_provider.h"

#include <QBuffer>
#include <QImage>

namespace app::test {
namespace page_shots_test {

// Removes the stored check-in date before signing in and again after the page is closed, so
// neither an earlier run nor this one decides how the check-in page starts. The logout drops any
// account still held by the shared user provider.
class PageShots : public PageShotTest {
protected:
    void beforeSignIn() override
    {
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        awaitTask(UserProvider::instance().logout());
    }
    void afterClose() override { awaitTask(secureDelete(QStringLiteral("last_checkin_date"))); }
};

TEST_F(PageShots, TrafficPage)
{
    show(QStringLiteral("qrc:/Pendrix/Home/TrafficStatsScreen.qml"));
    save(QStringLiteral("traffic.png"), std::chrono::milliseconds(1500));
}

TEST_F(PageShots, CheckinPageAndTheWheelMidSpin)
{
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Home/CheckinScreen.qml"));
    save(QStringLiteral("checkin.png"), std::chrono::milliseconds(800));
    // The page creates its own CheckinScreen in QML, so the test looks it up among the page's
    // children and drives it directly.
    auto* screen = item->findChild<CheckinScreen*>();
    ASSERT_NE(screen, nullptr);
    screen->setAmount(QStringLiteral("2"));
    awaitTask(screen->luckyCheckin());
    // The two wheel pictures make sense only if the draw went through; if not, the failure prints
    // the outcome text the user would see.
    ASSERT_TRUE(screen->wheelShown()) << screen->outcomeText().toStdString();
    save(QStringLiteral("wheel-spinning.png"), std::chrono::milliseconds(1500));
    // The waits add up: the first picture is taken 1.5 s into the spin and this one about 5 s
    // after it began, when the wheel has come to rest.
    save(QStringLiteral("wheel-done.png"), std::chrono::milliseconds(3500));
    screen->back();
    save(QStringLiteral("checkin-done.png"), std::chrono::milliseconds(500));
}

TEST_F(PageShots, NoticeWithAnImage)
{
    FakeHttpServer images;
    // start() gives 0 when the server could not listen. It has to run before the content is
    // written, because the picture's address comes from the server.
    ASSERT_NE(images.start(), 0);
    images.route("GET", "/banner.png", FakeResponse::text(pngOf(320, 160, 0x6366F1), "image/png"));

    Notice notice;
    notice.id = 1;
    notice.title = QStringLiteral("春节活动上线");
    notice.content = QStringLiteral("<p>活动期间 <b>全场八折</b>，详情见 <a href=\"https://example.com\">官网</a>。</p>"
                                    "<img src=\"%1\" height=\"100\"><p>祝大家新年快乐！</p>")
                         .arg(images.url("/banner.png").toString());
    // "弹窗" gets no chip, so the picture shows two chips for three tags.
    notice.tags = {QStringLiteral("弹窗"), QStringLiteral("优惠活动"), QStringLiteral("重要")};
    notice.createdAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0)).toSecsSinceEpoch();
    // The same notice is listed twice only to make a sequence, so the picture shows a position in
    // the title and the "下一条" button.
    NoticeDetailDialog model(notice, QList<Notice>{notice, notice}, {});
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Home/NoticeDetailDialog.qml"),
                            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    window()->setColor(QColor(0x1A1A2E));  // the dialog panel's surface in the dark theme
    // 360 wide at x = 20 leaves 20 on either side of the 400 wide window.
    item->setWidth(360);
    item->setX(20);
    item->setY(40);
    save(QStringLiteral("notice.png"), std::chrono::milliseconds(1500));
}

TEST_F(PageShots, NoticeTooLargeShownAsCutPlainText)
{
    Notice notice;
    notice.id = 2;
    notice.title = QStringLiteral("超长公告");
    // The 100,000 opening tags are never closed and put 500,000 characters of markup before the
    // first visible word. The repeated paragraph adds 200,000 times 19 characters, so the body is
    // both too deep and too large.
    notice.content = QStringLiteral("<div>").repeated(100000) + QStringLiteral("<p>系统维护通知：今晚 23:00 至次日 02:00 暂停服务。</p>")
                     + QStringLiteral("<p>这是一段很长的公告正文。</p>").repeated(200000);
    notice.createdAt = QDateTime(QDate(2026, 2, 1), QTime(9, 0)).toSecsSinceEpoch();
    NoticeDetailDialog model(notice, std::nullopt, {});
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Home/NoticeDetailDialog.qml"),
                            {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    window()->setColor(QColor(0x1A1A2E));
    item->setWidth(360);
    item->setX(20);
    item->setY(40);
    save(QStringLiteral("notice-cut.png"), std::chrono::milliseconds(800));
}

TEST_F(PageShots, NoticeBellAndItsDropDown)
{
    // The list is replaced before the button is shown, because the button loads its notices when
    // it is created.
    panel.notices = nlohmann::ordered_json::array();
    const char* titles[] = {"系统维护通知", "春节活动上线", "新节点上线", "客户端更新", "使用教程", "旧公告"};
    // Six notices are one more than the first page holds, so a further page remains. Each is a day
    // older than the one before, which keeps the titles in this order, and only the first has a
    // tag.
    for (int i = 0; i < 6; ++i) {
        nlohmann::ordered_json tags = i == 0 ? nlohmann::ordered_json::array({"重要"}) : nlohmann::ordered_json::array();
        panel.notices.push_back({{"id", 500 + i}, {"title", titles[i]},
                                 {"content", "<p>这是一条公告的正文，<b>包含</b>格式与图片<img src=\"x.png\">，列表里只显示一行预览。</p>"},
                                 {"tags", tags}, {"show", 1}, {"created_at", 1767225600 - i * 86400}, {"updated_at", 0}});
    }
    QQuickItem* item = show(QStringLiteral("qrc:/Pendrix/Home/NoticeButton.qml"));
    window()->setColor(QColor(0xF8FAFC));
    item->setSize(QSizeF(40, 40));
    // The bell's left edge is at 400 - 16 - 40 = 344, which leaves a margin of 16 at the right and
    // at the top.
    item->setPosition(QPointF(400 - 16 - 40, 16));
    auto* bell = item->findChild<NoticeButton*>();
    ASSERT_NE(bell, nullptr);
    // Loading has to end first, or the picture could show the bell before its notices are in.
    ASSERT_TRUE(waitUntil([&] { return !bell->isLoading(); }));
    save(QStringLiteral("notice-bell.png"), std::chrono::milliseconds(800));
    // toggle is called by name on the QML item and opens the drop-down, as it is closed at this
    // point.
    QMetaObject::invokeMethod(item, "toggle");
    save(QStringLiteral("notice-dropdown.png"), std::chrono::milliseconds(800));
}

}  // namespace page_shots_test
}  // namespace app::test
