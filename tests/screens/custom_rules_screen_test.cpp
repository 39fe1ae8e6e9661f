// The custom rules editor: saving and clearing the local rules, adding, removing and refreshing remote
// lists against a fake rule server, and the rule list sheet's search with its highlights.

#include "screens/account/custom_rules_screen.h"

#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "proxy/custom_rules_service.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// Runs the editor against a local rule server. The rule, toast, dialog and navigation services are
// process-wide instances, so they are reset for each test to keep one test's rules, messages or
// sheets out of the next.
class CustomRulesScreenTest : public AppTest {
protected:
    void SetUp() override
    {
        service().reset();
        ToastService::instance().reset();
        DialogService::instance().reset();
        NavigationService::instance().reset();
        server.start();
        // Three usable rules below a payload header. The second has no target, which the copy test
        // relies on.
        server.route(QStringLiteral("GET"), QStringLiteral("/a.list"),
                     FakeResponse::text("payload:\n  - DOMAIN-KEYWORD,News,DIRECT\n  - DOMAIN-SUFFIX,a.example\n"
                                        "  - IP-CIDR,1.2.3.0/24,DIRECT\n"));
        // Readable text without a single valid rule: it is accepted as a source with 0 rules,
        // unlike the 404 below, which is an error.
        server.route(QStringLiteral("GET"), QStringLiteral("/empty.list"), FakeResponse::text("# nothing here\nbogus\n"));
        server.route(QStringLiteral("GET"), QStringLiteral("/missing"), FakeResponse::withStatus(404));
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave a dialog open, so the cleanup does not
        // depend on the body reaching its end.
        DialogService::instance().reset();
        NavigationService::instance().reset();
        service().reset();
    }
    static CustomRulesService& service() { return CustomRulesService::instance(); }
    QString url(const char* path) const { return server.url(QString::fromLatin1(path)).toString(); }
    // The texts come in the order shown, so last() is the newest toast.
    static QStringList toasts()
    {
        QStringList texts;
        for (const ToastService::Record& record : ToastService::instance().history())
            texts << record.text;
        return texts;
    }
    // Replaces the text of the field and then submits it, as a user would, and returns once the
    // download and its outcome are done.
    void add(CustomRulesScreen& screen, const QString& text)
    {
        screen.setUrlText(text);
        awaitTask(screen._addRemoteRuleUrl());
    }

    FakeHttpServer server;
};

TEST(CustomRulesHighlight, MatchesAreMarkedInTheirOwnCharactersAndEscaped)
{
    // Qt reads an eight-digit colour as alpha first: 33 is the opacity (51 of 255) and FFEB3B the
    // colour.
    const QString open = QStringLiteral("<span style=\"color:#FBC02D;background-color:#33FFEB3B\">");
    const QString close = QStringLiteral("</span>");
    // Matching ignores case, keeps the rule's own letters and does not overlap: "aaa" with "aa"
    // gives one match and a plain "a". It works on the raw text, and the pieces are escaped
    // afterwards, so the query "<b>" finds its match while markup inside a rule is displayed as
    // text and not interpreted.
    const struct {
        const char* rule;
        const char* query;
        QString html;
    } cases[] = {
        {"DOMAIN-KEYWORD,News,DIRECT", "news", "DOMAIN-KEYWORD," + open + "News" + close + ",DIRECT"},
        {"aaaa", "aa", open + "aa" + close + open + "aa" + close},
        {"aaa", "aa", open + "aa" + close + "a"},
        {"DOMAIN,a.com,DIRECT", "", "DOMAIN,a.com,DIRECT"},
        {"DOMAIN,x.com,DIRECT", "zzz", "DOMAIN,x.com,DIRECT"},
        {"DOMAIN,<b>x</b>&y,DIRECT", "<b>", "DOMAIN," + open + "&lt;b&gt;" + close + "x&lt;/b&gt;&amp;y,DIRECT"},
        {"DOMAIN,<img src=x onerror=1>,DIRECT", "img", "DOMAIN,&lt;" + open + "img" + close + " src=x onerror=1&gt;,DIRECT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CustomRulesScreen::highlight(QString::fromUtf8(c.rule), QString::fromUtf8(c.query)), c.html) << c.rule;

    // The filter ignores case as well and keeps the order of the rules. An empty query lets all of
    // them through.
    const QStringList rules{"DOMAIN-KEYWORD,News,DIRECT", "GEOIP,CN,DIRECT", "DOMAIN,news.example"};
    EXPECT_EQ(CustomRulesScreen::filterRules(rules, QStringLiteral("NEWS")),
              (QStringList{"DOMAIN-KEYWORD,News,DIRECT", "DOMAIN,news.example"}));
    EXPECT_EQ(CustomRulesScreen::filterRules(rules, QString()), rules);
    // the query is not trimmed
    EXPECT_TRUE(CustomRulesScreen::filterRules(rules, QStringLiteral(" news")).isEmpty());

    EXPECT_EQ(CustomRulesScreen::sourceLabel(QStringLiteral("https://rules.example.com/a.list"), 12),
              QStringLiteral("rules.example.com (12)"));
    // Text without a host is shown whole in place of the host name.
    EXPECT_EQ(CustomRulesScreen::sourceLabel(QStringLiteral("not a url"), 0), QStringLiteral("not a url (0)"));
}

TEST_F(CustomRulesScreenTest, SavingOnlyAChangedTextStoresItAndTellsTheOpener)
{
    // The rules are stored before the page is created, because the page takes over the text when
    // it is constructed.
    awaitTask(service().setLocalRules(QStringLiteral("DOMAIN,a.com,DIRECT")));
    CustomRulesScreen screen;
    EXPECT_EQ(screen.localRulesText(), QStringLiteral("DOMAIN,a.com,DIRECT"));
    QSignalSpy changes(&screen, &CustomRulesScreen::rulesChanged);
    // Saving an unchanged text only shows a message. The signal stays silent, so the opener has no
    // reason to apply the rules again.
    awaitTask(screen._saveLocalRules());
    EXPECT_EQ(toasts(), QStringList{"规则未变化"});
    EXPECT_EQ(changes.count(), 0);

    // a trailing line break is a change
    screen.setLocalRulesText(QStringLiteral("DOMAIN,a.com,DIRECT\n"));
    EXPECT_TRUE(screen.hasUnsavedEdits());
    awaitTask(screen._saveLocalRules());
    EXPECT_EQ(toasts().last(), QStringLiteral("本地规则已保存"));
    EXPECT_EQ(service().localRules(), QStringLiteral("DOMAIN,a.com,DIRECT\n"));
    EXPECT_EQ(changes.count(), 1);
    // The saved text is the new basis for comparison.
    EXPECT_FALSE(screen.hasUnsavedEdits());
}

TEST_F(CustomRulesScreenTest, ClearingAsksFirstAndLeavesRemoteListsAlone)
{
    awaitTask(service().setLocalRules(QStringLiteral("DOMAIN,a.com,DIRECT")));
    ASSERT_EQ(awaitTask(service().addRemoteUrl(url("/a.list"))), 3);
    CustomRulesScreen screen;
    QSignalSpy changes(&screen, &CustomRulesScreen::rulesChanged);

    bool done = false;
    // The call waits for an answer to its dialog, so awaiting it here would block the test; it
    // runs alongside instead. The page and the flag are passed as parameters and not captured: the
    // lambda object is destroyed at the end of the statement, while parameters live on in the
    // coroutine frame.
    [](CustomRulesScreen& s, bool& finished) -> QCoro::Task<> {
        co_await s._clearLocalRules();
        finished = true;
    }(screen, done);
    // An id of 0 means that no dialog is open. choose() needs the question to be on top first.
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("取消")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(service().localRules(), QStringLiteral("DOMAIN,a.com,DIRECT"));
    EXPECT_EQ(changes.count(), 0);

    // Without this reset the last wait of the second round would succeed at once on the old value.
    done = false;
    [](CustomRulesScreen& s, bool& finished) -> QCoro::Task<> {
        co_await s._clearLocalRules();
        finished = true;
    }(screen, done);
    ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("清除")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(service().localRules().isEmpty());
    EXPECT_TRUE(screen.localRulesText().isEmpty());
    EXPECT_EQ(toasts().last(), QStringLiteral("本地规则已清除"));
    EXPECT_EQ(changes.count(), 1);
    // Clearing applies to the local text alone; the remote source stays both in the service and on
    // the page.
    EXPECT_EQ(service().remoteUrls(), QStringList{url("/a.list")});
    EXPECT_EQ(screen.remoteSources().size(), 1);
}

TEST_F(CustomRulesScreenTest, AddingChecksTheUrlAndReportsTheCount)
{
    CustomRulesScreen screen;
    // The prefix check is case-sensitive, so an upper-case HTTPS is refused too. Input of spaces
    // alone counts as empty.
    const struct {
        QString text;
        const char* error;
    } refused[] = {
        {"   ", "请输入 URL"},
        {"HTTPS://rules.example.com/a.list", "URL 必须以 http:// 或 https:// 开头"},
        {"ftp://rules.example.com/a.list", "URL 必须以 http:// 或 https:// 开头"},
    };
    for (const auto& c : refused) {
        add(screen, c.text);
        EXPECT_EQ(screen.urlError(), QString::fromUtf8(c.error)) << c.text.toStdString();
        // the next keystroke clears it
        screen.setUrlText(c.text + QStringLiteral("x"));
        EXPECT_TRUE(screen.urlError().isEmpty());
    }
    EXPECT_TRUE(service().remoteUrls().isEmpty());

    QSignalSpy changes(&screen, &CustomRulesScreen::rulesChanged);
    // The spaces around the address are trimmed: the stored URL is compared without them.
    add(screen, QStringLiteral("  ") + url("/a.list") + QStringLiteral("  "));
    EXPECT_EQ(toasts().last(), QStringLiteral("+3 条规则"));
    EXPECT_TRUE(screen.urlText().isEmpty());
    EXPECT_FALSE(screen.isAddingUrl());
    EXPECT_EQ(service().remoteUrls(), QStringList{url("/a.list")});

    add(screen, url("/empty.list"));
    EXPECT_EQ(toasts().last(), QStringLiteral("+0 条规则"));
    // Both additions count as changes, even the one that brought no rules.
    EXPECT_EQ(changes.count(), 2);
    const QVariantList sources = screen.remoteSources();
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(sources.size(), 2);
    // The label shows the host without the server's port.
    EXPECT_EQ(sources[0].toMap().value("label").toString(), QStringLiteral("127.0.0.1 (3)"));
    EXPECT_EQ(sources[1].toMap().value("count").toInt(), 0);

    // already in the list, or not readable: the typed URL stays
    for (const QString& again : {url("/a.list"), url("/missing")}) {
        // A duplicate and an unreachable address give the same message. Keeping the text lets the
        // user correct it, and neither attempt emits rulesChanged, as the unchanged count after
        // the loop shows.
        add(screen, again);
        EXPECT_EQ(screen.urlError(), QStringLiteral("加载失败，请检查 URL 是否可访问"));
        EXPECT_EQ(screen.urlText(), again);
        EXPECT_FALSE(screen.isAddingUrl());
    }
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(CustomRulesScreenTest, RefreshReportsFailedSourcesAndRemoveDropsOne)
{
    CustomRulesScreen screen;
    // With no sources the refresh ends in a message of its own.
    awaitTask(screen._refreshRemoteRules());
    EXPECT_EQ(toasts(), QStringList{"没有远程规则需要刷新"});

    ASSERT_EQ(awaitTask(service().addRemoteUrl(url("/a.list"))), 3);
    ASSERT_EQ(awaitTask(service().addRemoteUrl(url("/empty.list"))), 0);
    awaitTask(screen._refreshRemoteRules());
    EXPECT_EQ(toasts().last(), QStringLiteral("刷新成功"));
    EXPECT_FALSE(screen.isRefreshing());

    // one source goes away: it keeps its rules, and the page says that it failed
    server.route(QStringLiteral("GET"), QStringLiteral("/a.list"), FakeResponse::withStatus(500));
    // The spy is created after the successful refresh, so the count of 1 belongs to the refresh
    // with the failed source: a partial failure is still reported to the opener.
    QSignalSpy changes(&screen, &CustomRulesScreen::rulesChanged);
    awaitTask(screen._refreshRemoteRules());
    EXPECT_EQ(toasts().last(), QStringLiteral("1 个远程源刷新失败，已保留原有规则"));
    EXPECT_FALSE(screen.isRefreshing());
    // The failed download must not replace the cached rules with an empty list, or the user would
    // lose working rules to a server outage.
    EXPECT_EQ(service().cachedRules(url("/a.list")).size(), 3);
    EXPECT_EQ(changes.count(), 1);

    awaitTask(screen._removeRemoteRuleUrl(url("/a.list")));
    EXPECT_EQ(toasts().last(), QStringLiteral("已移除"));
    EXPECT_EQ(service().remoteUrls(), QStringList{url("/empty.list")});
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(CustomRulesScreenTest, RuleListSearchesCountsAndCopies)
{
    ASSERT_EQ(awaitTask(service().addRemoteUrl(url("/a.list"))), 3);
    ASSERT_EQ(awaitTask(service().addRemoteUrl(url("/empty.list"))), 0);
    CustomRulesScreen screen;
    screen.openRuleList(url("/a.list"));
    EXPECT_TRUE(screen.ruleListOpen());
    // The count reads matches/total, and with no query everything matches.
    EXPECT_EQ(screen.ruleListCount(), QStringLiteral("3/3"));
    screen.setRuleListQuery(QStringLiteral("news"));
    EXPECT_EQ(screen.ruleListCount(), QStringLiteral("1/3"));
    // first() must not be called on an empty list, hence the assertion.
    ASSERT_EQ(screen.ruleListRows().size(), 1);
    // The rows are finished HTML with the match already marked, in the rule's own spelling.
    EXPECT_TRUE(screen.ruleListRows().first().contains(QStringLiteral(">News</span>")));
    screen.setRuleListQuery(QStringLiteral("nothing"));
    EXPECT_EQ(screen.ruleListCount(), QStringLiteral("0/3"));
    EXPECT_EQ(screen.ruleListEmptyText(), QStringLiteral("无匹配结果"));

    // The query still matches nothing at this point, yet the whole list is copied, as plain rules
    // without the highlight markup.
    screen.copyAllRules();
    // The rule without a target comes out with Vemra appended; the two that name DIRECT keep it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("DOMAIN-KEYWORD,News,DIRECT\nDOMAIN-SUFFIX,a.example,Vemra\nIP-CIDR,1.2.3.0/24,DIRECT"));
    screen.copyRuleListUrl();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url("/a.list"));
    EXPECT_EQ(toasts().last(), QStringLiteral("已复制"));

    // an empty list: nothing to copy
    screen.openRuleList(url("/empty.list"));
    EXPECT_EQ(screen.ruleListCount(), QStringLiteral("0/0"));
    // A list without rules has a different text from a search without hits.
    EXPECT_EQ(screen.ruleListEmptyText(), QStringLiteral("暂无规则"));
    // The history is emptied so that the check below sees only what copyAllRules() does. The
    // clipboard must also keep the URL copied before.
    ToastService::instance().reset();
    screen.copyAllRules();
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), url("/a.list"));
}

TEST_F(CustomRulesScreenTest, ClosingWithUnsavedRulesAsksBeforeDiscarding)
{
    // The editor is a sheet over the advanced settings page; closing it closes that sheet.
    bool sheetClosed = false;
    // The coroutine ends when the sheet is closed, so the flag tells whether the opener has been
    // resumed.
    [](bool& closed) -> QCoro::Task<> {
        co_await CustomRulesScreen::openCustomRules();
        closed = true;
    }(sheetClosed);
    // No wait is needed here: the task runs straight away until it suspends, and by then the sheet
    // is open.
    const int sheetId = DialogService::instance().topId();
    ASSERT_NE(sheetId, 0);
    EXPECT_TRUE(DialogService::instance().request(sheetId).fullWindow);
    // This page is created by hand, and setDialogId ties it to the open sheet, so a close request
    // acts on that sheet.
    CustomRulesScreen screen;
    screen.setDialogId(sheetId);
    screen.setLocalRulesText(QStringLiteral("DOMAIN,new.example,DIRECT"));
    // Starting from true makes the later EXPECT_FALSE prove that the refused close really wrote
    // its result.
    bool closed = true;
    bool done = false;
    [](CustomRulesScreen& s, bool& result, bool& finished) -> QCoro::Task<> {
        result = co_await s._requestClose();
        finished = true;
    }(screen, closed, done);
    // The sheet itself is a dialog, so a wait for any non-zero id would pass too early. The
    // question has arrived when the top id is no longer the sheet's.
    ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != sheetId; }));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("继续编辑")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(closed);
    // Continuing to edit closes the question alone and leaves the sheet open.
    EXPECT_EQ(DialogService::instance().openIds(), QList<int>{sheetId});

    done = false;
    [](CustomRulesScreen& s, bool& result, bool& finished) -> QCoro::Task<> {
        result = co_await s._requestClose();
        finished = true;
    }(screen, closed, done);
    ASSERT_TRUE(waitUntil([&] { return DialogService::instance().topId() != sheetId; }));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("放弃")));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(closed);
    // Closing the sheet also has to resume the coroutine that opened it. The discarded text must
    // not have reached the service.
    EXPECT_TRUE(waitUntil([&] { return sheetClosed; }));
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_TRUE(service().localRules().isEmpty());

    // nothing unsaved: closes at once
    sheetClosed = false;
    [](bool& closed) -> QCoro::Task<> {
        co_await CustomRulesScreen::openCustomRules();
        closed = true;
    }(sheetClosed);
    // A new page starts with the stored rules, empty here, so it has no unsaved edits.
    CustomRulesScreen clean;
    clean.setDialogId(DialogService::instance().topId());
    // No question comes up, so the request can be awaited directly. If one did, nothing here would
    // answer it.
    EXPECT_TRUE(awaitTask(clean._requestClose()));
    EXPECT_TRUE(waitUntil([&] { return sheetClosed; }));
}

}  // namespace
}  // namespace app::test
