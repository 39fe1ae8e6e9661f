// The notice dialog's paging, titles, read marks, tag chips and links.

#include "common/test_support.h"
#include "platform/url_launcher.h"
#include "ui/dialog_service.h"
#include "screens/home/notice_detail_dialog.h"

#include <QDateTime>

namespace app::test {
namespace notice_detail_dialog_test {

// Builds the sample notice shared by these tests. The content is the title in one paragraph, and
// imgUrl stays unset unless a test fills it. createdAt is 09:00 local time on 7 March 2026 in
// seconds, which dateText() is expected to turn back into 2026-03-07.
Notice notice(qint64 id, const QString& title, QStringList tags = {})
{
    Notice n;
    n.id = id;
    n.title = title;
    n.content = QStringLiteral("<p>") + title + QStringLiteral("</p>");
    n.tags = std::move(tags);
    n.createdAt = QDateTime(QDate(2026, 3, 7), QTime(9, 0)).toSecsSinceEpoch();
    return n;
}

TEST(NoticeDetailDialogTest, ThreePopupsArePagedWithPositionsAndReadMarks)
{
    const QList<Notice> popups = {notice(1, "一"), notice(2, "二"), notice(3, "三")};
    QList<qint64> read;
    // The constructor itself reports the first notice as read, so the list holds 1 before next()
    // is ever called.
    NoticeDetailDialog dialog(popups.first(), popups, [&](const Notice& n) { read << n.id; });
    EXPECT_EQ(read, QList<qint64>({1}));
    QStringList titles, buttons;
    // Title and button are taken before each step, so the last page is recorded too. With three
    // notices next() returns true, true, then false, which gives three entries in each list.
    do {
        titles << dialog.title();
        buttons << dialog.buttonText();
    } while (dialog.next());
    EXPECT_EQ(titles, QStringList({"一 (1/3)", "二 (2/3)", "三 (3/3)"}));
    EXPECT_EQ(buttons, QStringList({"下一条", "下一条", "我知道了"}));
    EXPECT_EQ(read, QList<qint64>({1, 2, 3}));
    EXPECT_FALSE(dialog.next());  // "我知道了" closes; no further read mark
    EXPECT_EQ(read.size(), 3);
}

TEST(NoticeDetailDialogTest, SingleNoticeAndASequenceOfOne)
{
    // With no sequence the title carries no position. The callback is empty here, so the dialog
    // has to cope without one.
    NoticeDetailDialog single(notice(5, "公告"), std::nullopt, {});
    EXPECT_EQ(single.title(), QStringLiteral("公告"));
    EXPECT_EQ(single.buttonText(), QStringLiteral("我知道了"));
    EXPECT_EQ(single.dateText(), QStringLiteral("2026-03-07"));

    int reads = 0;
    // A sequence of one looks like a single notice: no "(1/1)" in the title and the closing button
    // at once. The one read mark comes from the constructor, and the refused next() adds none.
    NoticeDetailDialog one(notice(6, "唯一"), QList<Notice>{notice(6, "唯一")}, [&](const Notice&) { ++reads; });
    EXPECT_EQ(one.title(), QStringLiteral("唯一"));
    EXPECT_EQ(one.buttonText(), QStringLiteral("我知道了"));
    EXPECT_FALSE(one.next());
    EXPECT_EQ(reads, 1);
}

TEST(NoticeDetailDialogTest, ChipsSkipPopupTagsAndTakeTheFirstGroupsColour)
{
    // Five tags give four chips, because "弹窗" is left out and the others keep their place, so
    // "重要更新" comes first.
    NoticeDetailDialog dialog(notice(1, "t", {"弹窗", "重要更新", "优惠活动", "新功能", "其他"}), std::nullopt, {});
    const QVariantList chips = dialog.chips();
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[0].toMap().value("text"), QStringLiteral("重要更新"));
    // "重要更新" contains the words of two groups, "重要" and "更新". The important group wins, so the
    // chip has the colour that "紧急" gets and the icon that "重要" gets.
    EXPECT_EQ(chips[0].toMap().value("color").value<QColor>(), NoticeDetailDialog::tagColor(QStringLiteral("紧急")));
    EXPECT_EQ(chips[0].toMap().value("icon"), NoticeDetailDialog::tagIcon(QStringLiteral("重要")));
    // A set drops duplicates, so a size of four proves that the three groups and the fallback for
    // an unknown tag have icons that all differ.
    const QSet<int> icons = {NoticeDetailDialog::tagIcon("重要"), NoticeDetailDialog::tagIcon("活动"),
                             NoticeDetailDialog::tagIcon("更新"), NoticeDetailDialog::tagIcon("x")};
    EXPECT_EQ(icons.size(), 4);

    NoticeDetailDialog onlyPopup(notice(2, "t", {"弹窗"}), std::nullopt, {});
    EXPECT_TRUE(onlyPopup.chips().isEmpty());
}

TEST(NoticeDetailDialogTest, OnlyWebLinksAreOpened)
{
    QList<QUrl> opened;
    // The handler records the link instead of opening a browser. It captures a local list by
    // reference, so it has to be taken out again before the test ends.
    UrlLauncher::setHandler([&](const QUrl& url) {
        opened << url;
        return true;
    });
    for (const char* url : {"https://example.com/a", "javascript:alert(1)", "file:///etc/passwd", "http://example.com"})
        NoticeDetailDialog::openLink(QString::fromLatin1(url));
    UrlLauncher::setHandler({});
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.com/a"), QUrl("http://example.com")}));
}

TEST(NoticeDetailDialogTest, OnlyAWebHeaderPictureIsShown)
{
    // Each pair is the picture address given and the one shown; an empty second value means no
    // picture. The second pair also shows that blanks around the address are trimmed.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/banner.png", "https://example.com/banner.png"},
        {" http://example.com/b.png ", "http://example.com/b.png"},
        {"file:///etc/passwd", ""},
        {"data:image/png;base64,iVBORw0KGgo=", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.com/b.png", ""},
        {"qrc:/assets/images/icon/app_icon.png", ""},
        {"", ""},
    };
    for (const auto& [given, shown] : cases) {
        Notice n = notice(1, QStringLiteral("t"));
        n.imgUrl = QString::fromLatin1(given);
        EXPECT_EQ(NoticeDetailDialog(n, std::nullopt, {}).imageUrl(), QString::fromLatin1(shown)) << given;
    }
}

}  // namespace notice_detail_dialog_test
}  // namespace app::test

namespace app::test {
namespace notice_detail_dialog_test {

TEST(NoticeDetailDialogShow, ListWaitsForTheLastButtonAndSingleClosesOnATapOutside)
{
    // The dialog service is shared by the whole process, so it is emptied first; otherwise dialogs
    // of an earlier test would upset the row counts.
    DialogService::instance().reset();
    QList<qint64> read;
    bool listClosed = false;
    const QList<Notice> two = {notice(1, QStringLiteral("一")), notice(2, QStringLiteral("二"))};
    // The lambda captures nothing because its closure is gone after this statement, while the
    // coroutine is still suspended. Parameters live in the coroutine frame, and the two references
    // point to locals that outlast it.
    [](QList<Notice> list, QList<qint64>& read, bool& closed) -> QCoro::Task<> {
        co_await NoticeDetailDialog::showList(std::move(list), [&read](const Notice& n) { read << n.id; });
        closed = true;
    }(two, read, listClosed);
    // A QCoro task runs at once up to its first suspension, so the dialog's row is already there
    // without spinning the event loop.
    ASSERT_EQ(DialogService::instance().model()->rowCount(), 1);
    const QModelIndex row = DialogService::instance().model()->index(0, 0);
    EXPECT_FALSE(row.data(DialogListModel::DismissibleRole).toBool());
    auto* model = qvariant_cast<QObject*>(row.data(DialogListModel::PropertiesRole).toMap().value("model"));
    auto* dialog = qobject_cast<NoticeDetailDialog*>(model);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(read, QList<qint64>({1}));
    EXPECT_TRUE(dialog->next());
    // On the last notice next() only returns false. The row is closed by answer() below, and that
    // is what lets showList() finish.
    EXPECT_FALSE(dialog->next());
    EXPECT_EQ(read, QList<qint64>({1, 2}));
    DialogService::instance().answer(row.data(DialogListModel::DialogIdRole).toInt(), true);
    EXPECT_TRUE(waitUntil([&] { return listClosed; }));

    bool emptyDone = false;
    [](bool& done) -> QCoro::Task<> {
        co_await NoticeDetailDialog::showList(QList<Notice>(), NoticeDetailDialog::ReadCallback());
        done = true;
    }(emptyDone);
    // An empty list finishes without suspending: the flag is set before any event loop runs, and
    // no row is added.
    EXPECT_TRUE(emptyDone);
    EXPECT_EQ(DialogService::instance().model()->rowCount(), 0);

    bool singleClosed = false;
    [](Notice one, bool& closed) -> QCoro::Task<> {
        co_await NoticeDetailDialog::showSingle(std::move(one));
        closed = true;
    }(notice(3, QStringLiteral("三")), singleClosed);
    const QModelIndex single = DialogService::instance().model()->index(0, 0);
    EXPECT_TRUE(single.data(DialogListModel::DismissibleRole).toBool());
    // Dismissing stands for the tap outside. It ends the wait in showSingle() just as an answer
    // ends the one in showList().
    DialogService::instance().dismiss(single.data(DialogListModel::DialogIdRole).toInt());
    EXPECT_TRUE(waitUntil([&] { return singleClosed; }));
    DialogService::instance().reset();
}

}  // namespace notice_detail_dialog_test
}  // namespace app::test
