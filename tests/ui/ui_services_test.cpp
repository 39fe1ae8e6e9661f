// Toasts, snack bars, dialogs that return an answer, the root navigator and the shell palette.

#include "common/manual_clock.h"
#include "common/test_support.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

namespace {

// Exercises the process-wide toast, snack bar, dialog and navigation services and the shell
// palette through their public calls. Timed behaviour is driven by a manual clock instead of real
// waiting. Results of coroutines pass through keep(), which stores a finished task's value in an
// optional, so a test can tell "not answered yet" from "answered". The services are single
// instances that outlive a test, so the fixture resets them before and after it; the palette test
// uses no fixture and sets the role texts itself.
class UiServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ToastService::instance().reset();
        SnackBarService::instance().reset();
        DialogService::instance().reset();
        NavigationService::instance().reset();
    }
    // Runs while the clock still exists, as the fixture's members are destroyed only after
    // TearDown has returned.
    void TearDown() override { SetUp(); }

    // GoogleTest builds a new fixture object for each test, so time advanced in one does not carry
    // over.
    test::ManualClock clock;
};

// Starts a task that stores its value when it finishes.
template <typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    // QCoro tasks start eagerly, so the dialog or page is already open when keep() returns. The
    // optional stays empty until the awaited task ends. It is a local of the test, which is why
    // the tests wait for a value before they leave.
    out->emplace(co_await std::move(task));
}

}  // namespace

TEST_F(UiServicesTest, PlainAndSuccessToastsLastThreeSecondsLoadingUntilDismissed)
{
    ToastService& toasts = ToastService::instance();
    toasts.show(QStringLiteral("已复制"));
    EXPECT_TRUE(toasts.visible());
    EXPECT_EQ(toasts.kind(), ToastService::Plain);
    // 2999 ms keeps the toast and one more millisecond removes it, which pins the lifetime at 3000
    // ms with the end itself counted as expired.
    clock.advance(2999ms);
    EXPECT_TRUE(toasts.visible());
    clock.advance(1ms);
    EXPECT_FALSE(toasts.visible());

    toasts.showSuccess(QStringLiteral("签到成功"));
    EXPECT_EQ(toasts.kind(), ToastService::Success);
    clock.advance(3s);
    EXPECT_FALSE(toasts.visible());

    const int loading = toasts.showLoading(QStringLiteral("加载中..."));
    // Twenty times the lifetime of a plain toast: a loading toast ends by its id, not by time.
    clock.advance(60s);
    EXPECT_TRUE(toasts.visible());
    EXPECT_EQ(toasts.text(), QStringLiteral("加载中..."));
    toasts.dismiss(loading);
    EXPECT_FALSE(toasts.visible());
    EXPECT_TRUE(toasts.hasShown(QStringLiteral("签到成功")));
    // The history also holds toasts no longer shown: one plain, one success, one loading.
    ASSERT_EQ(toasts.history().size(), 3);
}

TEST_F(UiServicesTest, ANewToastReplacesTheShownOneAndAStaleDismissLeavesItAlone)
{
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("支付中..."));
    toasts.show(QStringLiteral("支付成功"));
    toasts.dismiss(loading);  // the loading toast is gone already; the new one stays
    EXPECT_TRUE(toasts.visible());
    EXPECT_EQ(toasts.text(), QStringLiteral("支付成功"));

    // The replaced toast's timer does not cut the new one short.
    toasts.show(QStringLiteral("一"));
    clock.advance(2s);
    toasts.show(QStringLiteral("二"));
    // Now 4 s after the first text and 2 s after the second. A timer left over from the first
    // would have fired at 3 s and hidden the second, which is due at 5 s.
    clock.advance(2s);
    EXPECT_TRUE(toasts.visible());
    EXPECT_EQ(toasts.text(), QStringLiteral("二"));
    clock.advance(1s);
    EXPECT_FALSE(toasts.visible());
}

TEST_F(UiServicesTest, SnackBarShowsForFourSeconds)
{
    SnackBarService& bars = SnackBarService::instance();
    bars.show(QStringLiteral("无法打开链接"));
    clock.advance(3999ms);
    EXPECT_TRUE(bars.visible());
    clock.advance(1ms);
    EXPECT_FALSE(bars.visible());
    EXPECT_EQ(bars.history(), QStringList({"无法打开链接"}));
}

TEST_F(UiServicesTest, ADialogAnswersTheCoroutineThatOpenedIt)
{
    DialogService& dialogs = DialogService::instance();
    std::optional<bool> confirmed;
    keep(dialogs.confirm(QStringLiteral("退出登录"), QStringLiteral("确定要退出吗？"), QStringLiteral("退出")), &confirmed);
    ASSERT_EQ(dialogs.openIds().size(), 1);
    QAbstractListModel* model = dialogs.model();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0), DialogListModel::TitleRole).toString(), QStringLiteral("退出登录"));
    // Two actions although one label was passed: the other button comes from confirm() itself.
    EXPECT_EQ(model->data(model->index(0), DialogListModel::ActionsRole).toList().size(), 2);
    // Tests whether the optional holds a value, not the bool inside it.
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(dialogs.choose(QStringLiteral("退出")));
    // Polled instead of read at once, so it does not matter whether choose() resumes the waiting
    // coroutine directly or through the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.has_value(); }, 1s));
    EXPECT_TRUE(*confirmed);
    EXPECT_TRUE(dialogs.openIds().isEmpty());

    // Dismissed by a tap outside: no answer, so not confirmed.
    confirmed.reset();
    // The optional was emptied first; the old value would satisfy the wait below at once and hide
    // a missing answer.
    keep(dialogs.confirm(QStringLiteral("t"), QStringLiteral("m")), &confirmed);
    dialogs.dismiss(dialogs.topId());
    ASSERT_TRUE(test::waitUntil([&] { return confirmed.has_value(); }, 1s));
    EXPECT_FALSE(*confirmed);
}

TEST_F(UiServicesTest, ADialogThatMayNotBeDismissedWaitsForItsButtonAndStacksOnTop)
{
    DialogService& dialogs = DialogService::instance();
    // Checks the model's signals and structure during the inserts and removals below and aborts
    // the program on a breach.
    QAbstractItemModelTester tester(dialogs.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    DialogRequest warning;
    warning.title = QStringLiteral("核心启动失败");
    warning.dismissible = false;
    warning.actions = {{QStringLiteral("ok"), QStringLiteral("我知道了"), DialogAction::Filled}};
    std::optional<QVariant> first;
    std::optional<QVariant> second;
    keep(dialogs.open(warning), &first);
    keep(dialogs.open(warning), &second);
    ASSERT_EQ(dialogs.openIds().size(), 2);
    const int bottom = dialogs.openIds().first();
    dialogs.dismiss(bottom);
    dialogs.dismiss(dialogs.topId());
    // Lets the event loop run, so that a close carried out late would show before the dialogs are
    // counted.
    test::spinFor(10ms);
    EXPECT_EQ(dialogs.openIds().size(), 2);

    // Answered from the top down: the second opener resumes, the first keeps waiting, and its
    // dialog becomes the top one.
    dialogs.answer(dialogs.topId(), QStringLiteral("ok"));
    ASSERT_TRUE(test::waitUntil([&] { return second.has_value(); }, 1s));
    EXPECT_EQ(second->toString(), QStringLiteral("ok"));
    EXPECT_FALSE(first);
    EXPECT_EQ(dialogs.topId(), bottom);
    dialogs.answer(bottom, true);  // a custom body may answer with any value
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }, 1s));
    EXPECT_TRUE(first->toBool());
}

TEST_F(UiServicesTest, AnAnswerGivenWhileTheDialogOpensIsNotLost)
{
    DialogService& dialogs = DialogService::instance();
    // The slot is called directly when opened is emitted, which can be before the opener waits for
    // anything. An answer handed only to an already waiting coroutine would be lost, and the task
    // would time out.
    const auto connection = QObject::connect(&dialogs, &DialogService::opened, [&](int id) { dialogs.answer(id, 7); });
    const QVariant answer = test::awaitTask(dialogs.open(DialogRequest{}), 1s);
    // The service outlives the test, so a slot left connected would answer the dialogs of later
    // tests with 7.
    QObject::disconnect(connection);
    EXPECT_EQ(answer.toInt(), 7);
}

TEST_F(UiServicesTest, NavigatorGivesThePoppedResultToThePusher)
{
    NavigationService& nav = NavigationService::instance();
    nav.setRoutes({{QStringLiteral("/"), QUrl(QStringLiteral("qrc:/Gate.qml"))},
                   {QStringLiteral("/about"), QUrl(QStringLiteral("qrc:/About.qml"))}});
    nav.resetTo(QStringLiteral("/"));
    QList<std::tuple<QUrl, int>> pushes;
    QList<int> pops;
    // Connected after resetTo(), so the lists record only what the pushes and pops below announce.
    const auto c1 = QObject::connect(&nav, &NavigationService::pushRequested,
                                     [&](const QUrl& url, const QVariantMap&, int t) { pushes.append({url, t}); });
    const auto c2 = QObject::connect(&nav, &NavigationService::popRequested, [&](int t) { pops << t; });

    std::optional<QVariant> chosen;
    keep(nav.push(FadePageRoute(QStringLiteral("qrc:/Nodes.qml"), {{QStringLiteral("group"), QStringLiteral("PROXY")}})),
         &chosen);
    EXPECT_EQ(nav.depth(), 2);
    // A FadePageRoute travels as SlideUp here, whatever its name suggests.
    EXPECT_EQ(nav.topTransition(), PageRoute::SlideUp);
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(std::get<1>(pushes[0]), int(PageRoute::SlideUp));

    nav.pop(QStringLiteral("香港 01"));
    ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); }, 1s));
    EXPECT_EQ(chosen->toString(), QStringLiteral("香港 01"));
    EXPECT_EQ(pops, QList<int>({int(PageRoute::SlideUp)}));  // it slides down the way it came

    // At depth 1 a pop changes nothing and announces nothing, so the list still holds the one
    // earlier entry.
    nav.pop();  // the first page stays
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(pops.size(), 1);

    nav.pushNamed(QStringLiteral("/about"));
    EXPECT_EQ(std::get<0>(pushes.last()), QUrl(QStringLiteral("qrc:/About.qml")));
    EXPECT_EQ(nav.currentPage(), QStringLiteral("/about"));
    // Both slots write to locals of this test while the navigator lives on, so they must go before
    // the function returns.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}

TEST_F(UiServicesTest, ResetLeavesOnePageAndReleasesEveryWaitingPusher)
{
    NavigationService& nav = NavigationService::instance();
    nav.resetTo(QStringLiteral("/main"));
    std::optional<QVariant> a;
    std::optional<QVariant> b;
    keep(nav.push(PageRoute{QStringLiteral("qrc:/A.qml")}), &a);
    keep(nav.push(PageRoute{QStringLiteral("qrc:/B.qml")}), &b);
    nav.resetTo(QStringLiteral("/login"));
    ASSERT_TRUE(test::waitUntil([&] { return a.has_value() && b.has_value(); }, 1s));
    // The optional shows that the pusher was resumed; the invalid QVariant inside it shows that
    // its page went without a result.
    EXPECT_FALSE(a->isValid());
    EXPECT_FALSE(b->isValid());
    EXPECT_EQ(nav.pages(), QStringList({"/login"}));
}

TEST(ShellPalette, RolesFallBackAndGradientsFollowTheirRule)
{
    ShellPalette& palette = ShellPalette::instance();
    palette.setRoleTexts({});
    EXPECT_EQ(palette.primary().rgba(), 0xFF4ADE80u);
    EXPECT_EQ(palette.decorPurple().rgba(), 0xFF6366F1u);
    // Compared as 0xAARRGGBB numbers, because equality of QColor also depends on how the colour is
    // stored.
    const auto rgba = [](const QList<QColor>& colours) {
        QList<QRgb> out;
        for (const QColor& c : colours)
            out << c.rgba();
        return out;
    };
    EXPECT_EQ(rgba(palette.backgroundGradientFor(true)), QList<QRgb>({0xFF0F0F1A, 0xFF1A1A2E, 0xFF16213E}));
    EXPECT_EQ(rgba(palette.backgroundGradientFor(false)), QList<QRgb>({0xFFF8FAFC, 0xFFEEF2FF, 0xFFFFFFFF}));

    // One valid gradient entry: the single background colour three times.
    palette.setRoleTexts({{QStringLiteral("darkBackground"), QStringLiteral("#101010")},
                          {QStringLiteral("primary"), QStringLiteral("not a colour")},
                          {QStringLiteral("darkSurface"), QStringLiteral("#222")}},
                         {{QStringLiteral("darkBackgroundGradient"), {QStringLiteral("#000000"), QStringLiteral("nope")}}});
    // "nope" does not parse, which leaves one usable entry, too few for a gradient, so #000000 is
    // not used either.
    EXPECT_EQ(rgba(palette.backgroundGradientFor(true)), QList<QRgb>({0xFF101010, 0xFF101010, 0xFF101010}));
    EXPECT_EQ(palette.primary().rgba(), 0xFF4ADE80u);  // does not parse: fallback
    // No background colour either: the built-in first colour with the configured surface.
    palette.setRoleTexts({{QStringLiteral("darkSurface"), QStringLiteral("#222")}},
                         {{QStringLiteral("darkBackgroundGradient"), {QStringLiteral("#000000")}}});
    // Only the middle colour is configured, #222 read as 0xFF222222; the first and last are the
    // built-in ones.
    EXPECT_EQ(rgba(palette.backgroundGradientFor(true)), QList<QRgb>({0xFF0F0F1A, 0xFF222222, 0xFF16213E}));
    // Two valid entries: the configured gradient.
    palette.setRoleTexts({}, {{QStringLiteral("lightBackgroundGradient"), {QStringLiteral("#fff"), QStringLiteral("x"), QStringLiteral("#000")}}});
    // "x" is dropped and the other two keep their order, so a configured gradient may have two
    // colours instead of three.
    EXPECT_EQ(rgba(palette.backgroundGradientFor(false)), QList<QRgb>({0xFFFFFFFF, 0xFF000000}));

    palette.setDark(false);
    EXPECT_EQ(palette.surface().rgba(), 0xFFFFFFFFu);
    palette.setDark(true);
    EXPECT_EQ(palette.surface().rgba(), 0xFF1A1A2Eu);
    // The palette is shared by the whole process, so the built-in colours are put back.
    palette.setRoleTexts({});
}
