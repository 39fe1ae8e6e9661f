// The notice bell: paging and "加载更多", the cache on return to the foreground, the unread badge and
// read marks, the pop-up notices, the row previews and the panel's place, against a V2Board-style
// fake panel and a real encrypted store in a temporary folder.

#include "screens_test_support.h"

#include "config/notice_storage.h"
#include "config/secure_storage.h"
#include "panel/notice_api.h"
#include "screens/home/notice_button.h"
#include "ui/dialog_service.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

namespace app::test {
namespace notice_button_test {

// Follows notices from the fake panel through NoticeApi into the bell, which pages them, compares
// them with the read marks in NoticeStorage and opens dialogs through DialogService. Tests fill
// panel.notices first, then load, then look at the bell's counters, its rows and the open dialogs.
// Requests to this path are counted to tell a cached answer from a fetched one. DialogService is
// shared by the whole process, so the fixture resets it before and after each test.
const QString kNoticePath = QStringLiteral("/api/v1/user/notice/fetch");

// With createdAt left at 0 the time is 1700000000 + id, so a higher id is a newer notice. A test
// that cares about the order of dates passes its own.
nlohmann::ordered_json panelNotice(qint64 id, const QString& title, QStringList tags = {}, qint64 createdAt = 0)
{
    // Made an array explicitly, so that a notice without tags carries [] and not null.
    nlohmann::ordered_json tagList = nlohmann::ordered_json::array();
    for (const QString& tag : tags)
        tagList.push_back(tag.toStdString());
    return {{"id", id},
            {"title", title.toStdString()},
            {"content", "<p>" + title.toStdString() + "</p>"},
            {"tags", tagList},
            {"show", 1},
            {"created_at", createdAt ? createdAt : 1700000000 + id},
            {"updated_at", 1700000000}};
}

class NoticeButtonTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        SecureStorage::Options options;
        options.folder = folder.path();
        // A store in its own temporary folder for each test, so every notice starts out unread.
        store = std::make_unique<SecureStorage>(options);
        readMarks = std::make_unique<NoticeStorage>(store.get());
        DialogService::instance().reset();
        signInDemo();
    }

    void TearDown() override
    {
        DialogService::instance().reset();
        ScreenTest::TearDown();
    }

    // Ids run from 1 to count and the titles carry the same number. Tags go on notice 1 alone,
    // which is enough to make one pop-up among plain notices.
    void serveNotices(int count, QStringList tagsOfFirst = {})
    {
        panel.notices = nlohmann::ordered_json::array();
        for (int i = 1; i <= count; ++i)
            panel.notices.push_back(panelNotice(i, QStringLiteral("公告 %1").arg(i), i == 1 ? tagsOfFirst : QStringList()));
    }

    // The bell borrows the API and the read marks, which live in the fixture. It is held by
    // pointer so that a test can destroy it while a load is still running.
    std::unique_ptr<NoticeButton> makeBell() { return std::make_unique<NoticeButton>(&api, readMarks.get()); }

    // The notice dialogs open now, by their first title.
    static QStringList openDialogs()
    {
        QStringList titles;
        for (int id : DialogService::instance().openIds()) {
            const QVariant model = DialogService::instance().request(id).properties.value(QStringLiteral("model"));
            // The title is read by property name, so the model's class is not needed here. Dialogs
            // whose "model" holds no QObject are left out.
            if (auto* object = model.value<QObject*>())
                titles << object->property("title").toString();
        }
        return titles;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // read marks go before the store they point to, and the store goes before its folder is
    // deleted.
    QTemporaryDir folder;
    std::unique_ptr<SecureStorage> store;
    std::unique_ptr<NoticeStorage> readMarks;
    NoticeApi api;
};

TEST_F(NoticeButtonTest, PagesOfFiveOfferMoreUntilAShortPage)
{
    struct Case {
        int served;
        QList<int> countsAfterEachPage;  // notices listed after page 1, 2, ...
        QList<bool> moreAfterEachPage;
    };
    // A full page of five offers another, a shorter one ends the list. With 12 notices the pages
    // bring 5, 5 and 2, so the third ends it. With exactly 5 the first page is full and the end
    // shows only when page 2 comes back empty; the page number still becomes 2.
    const Case cases[] = {
        {3, {3}, {false}},
        {5, {5, 5}, {true, false}},  // a further page of 0 notices removes the row
        {12, {5, 10, 12}, {true, true, false}},
    };
    for (const Case& c : cases) {
        serveNotices(c.served);
        // A new API object and bell for each case, so nothing loaded for one count can answer for
        // the next.
        NoticeApi fresh;
        NoticeButton bell(&fresh, readMarks.get());
        // The bell counts as loading from its creation, before any request is made.
        EXPECT_TRUE(bell.isLoading());
        awaitTask(bell.loadNotices());
        for (int step = 0; step < c.countsAfterEachPage.size(); ++step) {
            if (step > 0)
                awaitTask(bell.loadMoreTask());
            EXPECT_EQ(bell.noticeCount(), c.countsAfterEachPage[step]) << c.served << " page " << step + 1;
            EXPECT_EQ(bell.hasMore(), c.moreAfterEachPage[step]) << c.served << " page " << step + 1;
            EXPECT_EQ(bell.page(), step + 1);
        }
        EXPECT_FALSE(bell.isLoading());
        const int requests = panel.countTo(kNoticePath);
        awaitTask(bell.loadMoreTask());  // nothing more is offered: no request
        EXPECT_EQ(panel.countTo(kNoticePath), requests);
    }
}

TEST_F(NoticeButtonTest, ConfiguredNoticesLengthenPageOneAndUnpagedSourcesOfferNoFurtherPage)
{
    serveNotices(3);
    NoticesConfig notices;
    for (int i = 0; i < 3; ++i)
        notices.items << NoticeItemConfig{900 + i, QStringLiteral("配置公告 %1").arg(i), QStringLiteral("内容"), false, true, 1700000000};
    usePanel(PanelType::quorrel, notices);
    {
        // The inner block destroys this bell before the panel's settings change below.
        auto bell = makeBell();
        awaitTask(bell->fetchNotices());
        EXPECT_EQ(bell->noticeCount(), 6);
        EXPECT_TRUE(bell->hasMore());  // page 1 holds 3 + 3: a further page is offered
    }

    // The configured notices alone: every page would be the whole list again.
    notices.fetchFromPanel = false;
    // Brings the configured notices to exactly five, the number that would offer a further page if
    // length alone decided.
    notices.items << NoticeItemConfig{903, QStringLiteral("四"), {}, false, true, 1700000000}
                  << NoticeItemConfig{904, QStringLiteral("五"), {}, false, true, 1700000000};
    usePanel(PanelType::quorrel, notices);
    auto bell = makeBell();
    awaitTask(bell->fetchNotices());
    EXPECT_EQ(bell->noticeCount(), 5);
    EXPECT_FALSE(bell->hasMore());
    awaitTask(bell->loadMoreTask());
    // Still five: asking for more must not append the same list a second time.
    EXPECT_EQ(bell->noticeCount(), 5);
}

TEST_F(NoticeButtonTest, ResumeWithinHalfAnHourShowsTheCachedFirstPageWithoutARequest)
{
    serveNotices(12);
    auto bell = makeBell();
    awaitTask(bell->loadNotices());
    // Loads a second page first, so that the return to the cached first page shows as a drop from
    // 10 to 5.
    awaitTask(bell->loadMoreTask());
    ASSERT_EQ(bell->noticeCount(), 10);
    const int requests = panel.countTo(kNoticePath);

    awaitTask(bell->resumed());
    EXPECT_EQ(panel.countTo(kNoticePath), requests);
    EXPECT_EQ(bell->noticeCount(), 5);  // the further page is dropped
    EXPECT_EQ(bell->page(), 1);
    // Five cached notices are a full page, so more is offered again and page 2 can be loaded anew.
    EXPECT_TRUE(bell->hasMore());
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeButton] App resumed, checking cache...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeButton] 使用缓存数据")));
}

TEST_F(NoticeButtonTest, OpeningANoticeMarksItReadBeforeTheDialogAndClearsTheBadge)
{
    serveNotices(2);
    auto bell = makeBell();
    awaitTask(bell->loadNotices());
    EXPECT_TRUE(bell->hasUnread());
    EXPECT_TRUE(bell->showBadge());

    bell->openDropdown();
    ASSERT_EQ(bell->rows()->count(), 2);

    int closeRequests = 0;
    QObject::connect(bell.get(), &NoticeButton::closeRequested, [&] { ++closeRequests; });
    // The first round opens a notice from the open panel, the second after the panel has closed,
    // which is why one close request is expected for two notices.
    for (const qint64 id : {2, 1}) {
        bell->openNotice(id);
        // The read mark is written asynchronously before the dialog opens, so the dialog is waited
        // for.
        ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != 0; }));
        EXPECT_TRUE(awaitTask(readMarks->isRead(id)));  // marked before the dialog opened
        EXPECT_EQ(openDialogs(), QStringList({QStringLiteral("公告 %1").arg(id)}));
        DialogService::instance().dismiss(DialogService::instance().topId());
        // No view is attached in this test, so the end of the closing animation has to be reported
        // by hand.
        bell->dropdownClosed();  // the view's closing animation has ended
    }
    EXPECT_EQ(closeRequests, 1);  // the second open found the panel closed
    // The badge goes once both notices are read; one unread notice would keep it.
    ASSERT_TRUE(waitUntil([&] { return !bell->hasUnread(); }));
    EXPECT_FALSE(bell->showBadge());

    bell->openDropdown();
    // The rows take up the read marks asynchronously, so their state is polled.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QVariantMap>& rows = bell->rows()->rows();
        return std::none_of(rows.cbegin(), rows.cend(), [](const QVariantMap& row) { return row.value("unread").toBool(); });
    }));
}

TEST_F(NoticeButtonTest, PopupNoticesShowOnceOrOnEveryLoad)
{
    // Two notices with pop-up tags and one without. Their dates are set so that notice 3 is newer
    // than notice 1, which gives the sequence 3, then 1.
    panel.notices = nlohmann::ordered_json::array(
        {panelNotice(1, "旧弹窗", {"弹窗"}, 1700000000), panelNotice(2, "普通"), panelNotice(3, "新弹窗", {"重要弹窗"}, 1800000000)});
    for (const bool popupOnce : {true, false}) {
        NoticesConfig notices;
        notices.popupOnce = popupOnce;
        usePanel(PanelType::quorrel, notices);
        signInDemo();
        SecureStorage::Options options;
        // Each pass gets its own folder and store; otherwise the marks from the first pass would
        // make the pop-ups count as read in the second. The folder is declared before the store,
        // so it outlives it.
        QTemporaryDir marks;
        options.folder = marks.path();
        SecureStorage freshStore(options);
        NoticeStorage freshMarks(&freshStore);
        NoticeApi freshApi;
        NoticeButton bell(&freshApi, &freshMarks);

        for (int load = 0; load < 2; ++load) {
            awaitTask(bell.loadNotices());
            // With popupOnce the dialog is due on load 0 alone; without it, on loads 0 and 1.
            const bool expected = load == 0 || !popupOnce;
            if (expected) {
                ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != 0; })) << popupOnce;
                // Newest first, as one sequence; the first is read as soon as it is shown.
                EXPECT_EQ(openDialogs(), QStringList({QStringLiteral("新弹窗 (1/2)")}));
                ASSERT_TRUE(waitUntil([&] { return awaitTask(freshMarks.isRead(3)); }));
                // On the second load notice 1 was already read during the first, so only the first
                // load can show that it stays unread until its turn.
                if (load == 0)
                    EXPECT_FALSE(awaitTask(freshMarks.isRead(1)));
                auto* model = DialogService::instance().request(DialogService::instance().topId())
                                  .properties.value(QStringLiteral("model")).value<QObject*>();
                // Moving on to the second notice is what marks it as read.
                ASSERT_TRUE(QMetaObject::invokeMethod(model, "next"));
                ASSERT_TRUE(waitUntil([&] { return awaitTask(freshMarks.isRead(1)); }));
                // "我知道了": a tap outside does not close the sequence.
                DialogService::instance().dismiss(DialogService::instance().topId());
                // The dismissal is ignored, so the dialog is still on top; the explicit answer on
                // the next line closes it.
                EXPECT_NE(DialogService::instance().topId(), 0);
                DialogService::instance().answer(DialogService::instance().topId(), QVariant());
            }
            // Lets queued events run, so that an unwanted second dialog would have opened before
            // the check.
            QCoreApplication::processEvents();
            EXPECT_EQ(DialogService::instance().topId(), 0) << popupOnce << " load " << load;
        }
        ASSERT_TRUE(waitUntil([&] { return bell.hasUnread(); }));  // "普通" is never shown by itself
    }
}

TEST_F(NoticeButtonTest, FailedLoadsKeepTheListAndClearTheLoadingFlags)
{
    serveNotices(6);
    auto bell = makeBell();
    awaitTask(bell->fetchNotices());
    ASSERT_EQ(bell->noticeCount(), 5);

    // Replaces the panel's normal answer with an error once the first page is in. Six notices were
    // served, so a second page was on offer.
    panel.route("GET", kNoticePath, FakePanel::v2Error(QStringLiteral("维护中"), 500));
    awaitTask(bell->loadMoreTask());
    EXPECT_FALSE(bell->loadingMore());
    EXPECT_EQ(bell->noticeCount(), 5);
    // A failed page does not advance the counter, which keeps it in step with the five notices
    // listed.
    EXPECT_EQ(bell->page(), 1);
    awaitTask(bell->fetchNotices(true));
    EXPECT_FALSE(bell->isLoading());
    EXPECT_EQ(bell->noticeCount(), 5);
}

TEST_F(NoticeButtonTest, ResultsAfterTheBellIsGoneChangeNothing)
{
    // The pop-up tag matters: a living bell would open a dialog for this load, so its absence
    // below means something.
    serveNotices(3, {"弹窗"});
    auto bell = makeBell();
    QCoro::Task<> load = bell->fetchNotices();
    // The bell is destroyed while its load is unfinished. The coroutine still has to run to its
    // end without touching the bell.
    bell.reset();
    awaitTask(std::move(load));
    QCoreApplication::processEvents();
    EXPECT_EQ(DialogService::instance().topId(), 0);
}

TEST(NoticeButtonTexts, PreviewText)
{
    // Tags are removed before entities are decoded, so "&lt;b&gt;" ends up as a visible <b>.
    // Decoding happens once: "&amp;amp;" becomes "&amp;" and stops there. HTML images in any
    // letter case and Markdown images give the same placeholder, and runs of white space, &nbsp;
    // included, shrink to one space.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>Hello&nbsp;<b>world</b></p>", "Hello world"},
        {"前<img src=\"a.png\">后", "前[图片]后"},
        {"前<IMG SRC='a.png'/>后", "前[图片]后"},
        {"看 ![图](https://x/a.png) 这里", "看 [图片] 这里"},
        {"a &lt;b&gt; &amp;amp; &quot;c&quot; &#39;d&#39;", "a <b> &amp; \"c\" 'd'"},
        {"  多个\n\n空白\t 字符  ", "多个 空白 字符"},
        {"", ""},
    };
    for (const auto& [content, preview] : cases)
        EXPECT_EQ(NoticeButton::previewText(QString::fromUtf8(content)), QString::fromUtf8(preview)) << content;

    const QString longText(60, QChar(u'字'));
    // 60 characters are cut to 50 plus three dots; exactly 50, on the next line, are left alone.
    EXPECT_EQ(NoticeButton::previewText(longText), QString(50, QChar(u'字')) + QStringLiteral("..."));
    EXPECT_EQ(NoticeButton::previewText(QString(50, QChar(u'字'))), QString(50, QChar(u'字')));
}

TEST(NoticeButtonTexts, DateAndPanelPlace)
{
    // A minute before local midnight: formatting in another time zone could land on a different
    // day.
    EXPECT_EQ(NoticeButton::dateText(QDateTime(QDate(2026, 3, 7), QTime(23, 59)).toSecsSinceEpoch()),
              QStringLiteral("2026-03-07"));
    EXPECT_EQ(NoticeButton::dateText(0), QDateTime::fromSecsSinceEpoch(0).toLocalTime().date().toString("yyyy-MM-dd"));

    struct Case {
        qreal bellX, windowWidth, left;
    };
    // The left limit is applied first and the right one after it, so the right one wins. For the
    // last row 300 + 40 - 320 gives 20, which passes the left limit of 16, but the right limit is
    // 340 - 16 - 320 = 4. For 950 the wish is 670 and the right limit 664.
    const Case cases[] = {
        {800, 1000, 520},  // bell x + 40 - 320
        {100, 1000, 16},   // not left of 16
        {950, 1000, 664},  // right edge kept 16 from the window's edge
        {300, 340, 4},     // a window narrower than the panel: the right edge wins
    };
    for (const Case& c : cases) {
        const QRectF place = NoticeButton::panelRect(c.bellX, 10, c.windowWidth);
        EXPECT_EQ(place.left(), c.left) << c.bellX << " in " << c.windowWidth;
        // The bell's y is 10 and the panel starts 50 below it, whatever the window's width.
        EXPECT_EQ(place.top(), 60);
        EXPECT_EQ(place.width(), 320);
    }
}

}  // namespace notice_button_test
}  // namespace app::test
