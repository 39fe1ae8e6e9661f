/*
 * Loads the notices behind the bell, keeps its unread mark, fills the dropdown panel and opens
 * popup notices in dialogs. Loading starts in start() and again when the application becomes
 * active; it uses a valid cache or else the network, and both ways end by replacing the list,
 * rebuilding an open panel and starting the popups. Read marks live in the storage, from which
 * refreshUnreadCount() updates the bell and refreshRowReadMarks() the rows. Coroutines that change
 * the bell after a wait first test a QPointer to it.
 */
#include "notice_button.h"

#include "config/app_config_service.h"
#include "config/notice_storage.h"
#include "log/log.h"
#include "notice_detail_dialog.h"
#include "panel/api_registry.h"
#include "panel/notice_api.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace app {

namespace {

void blog(const QString& message)
{
    logLine(u"NoticeButton", message);
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QList<qint64> idsOf(const QList<Notice>& notices)
{
    QList<qint64> ids;
    ids.reserve(notices.size());
    for (const Notice& notice : notices)
        ids << notice.id;
    return ids;
}

QList<Notice> newestFirst(QList<Notice> notices)
{
    // The sort is stable, so notices with the same time keep the order of the source. The list is
    // taken by value, which leaves the caller's order untouched.
    std::stable_sort(notices.begin(), notices.end(),
                     [](const Notice& a, const Notice& b) { return a.createdAt > b.createdAt; });
    return notices;
}

bool taggedWith(const Notice& notice, const QString& word)
{
    // A tag matches if it merely contains the word, so "重要通知" counts as "重要".
    return std::any_of(notice.tags.cbegin(), notice.tags.cend(),
                       [&](const QString& tag) { return tag.contains(word); });
}

}  // namespace

NoticeButton::NoticeButton(QObject* parent)
    : NoticeButton(nullptr, nullptr, parent)
{
}

NoticeButton::NoticeButton(NoticeApi* api, NoticeStorage* storage, QObject* parent)
    : QObject(parent)
    , _api(api)
    , _storage(storage)
{
}

NoticeButton::~NoticeButton() = default;

NoticeApi& NoticeButton::api() const
{
    // Resolved at each call: without an object given to the constructor, the shared one is used.
    return _api ? *_api : ApiRegistry::instance().noticeApi();
}

NoticeStorage& NoticeButton::storage() const
{
    return _storage ? *_storage : NoticeStorage::instance();
}

void NoticeButton::start()
{
    // A second start would connect the state signal again and load twice on each return to the
    // application.
    if (_started)
        return;
    _started = true;
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The present state is recorded before listening, so the first change is compared with a
        // real value.
        _appState = application->applicationState();
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &NoticeButton::onApplicationStateChanged);
    }
    loadNotices();  // runs on its own; every step checks that the bell still exists after a wait
}

void NoticeButton::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Compared before _appState is overwritten. Inactive to active counts as a return, while
    // active to active does not reload.
    const bool wasAway = _appState != Qt::ApplicationActive;
    _appState = state;
    if (state == Qt::ApplicationActive && wasAway)
        resumed();
}

QCoro::Task<> NoticeButton::resumed()
{
    blog(QStringLiteral("App resumed, checking cache..."));
    co_await loadNotices();
}

// A full page is taken as a sign of another one. If the total is an exact multiple of pageSize,
// one further request brings an empty page, and that ends the paging.
bool NoticeButton::offersMore(const NoticeList& list)
{
    // Sources without pages answer every page with the whole list: a further page would list the
    // same notices again.
    return list.paged && list.notices.size() >= pageSize;
}

QCoro::Task<> NoticeButton::loadNotices()
{
    QPointer<NoticeButton> self(this);
    NoticeApi& source = api();
    if (source.isCacheValid() && source.cachedNotices()) {
        blog(QStringLiteral("使用缓存数据"));
        // A copy, because the cache may change during the wait below while this list is still
        // needed.
        const NoticeList cached = *source.cachedNotices();
        // The storage is asked before any field changes, so the list and its unread mark appear
        // together in one notification.
        const bool unread = co_await hasUnreadAmong(idsOf(cached.notices));
        if (!self)
            co_return;
        _notices = cached.notices;
        _hasUnread = unread;
        _isLoading = false;
        // The cached list counts as page 1: pages added by loadMore() are dropped and the next
        // request is for page 2.
        _page = 1;
        _hasMore = offersMore(cached);
        emit changed();
        // A closed panel needs no rebuilding, since openDropdown() builds it afresh.
        if (_dropdownOpen)
            buildPanel();
        showPopupNotices(cached.notices);  // not awaited
        co_return;
    }
    blog(QStringLiteral("无缓存，发起请求"));
    co_await fetchNotices();
}

QCoro::Task<> NoticeButton::fetchNotices(bool forceRefresh)
{
    QPointer<NoticeButton> self(this);
    _isLoading = true;
    _page = 1;
    _hasMore = true;
    emit changed();
    try {
        const ApiResult<NoticeList> result = co_await api().fetchNotices(1, forceRefresh);
        if (!self)
            co_return;
        // A failed request ends the loading state but keeps the notices already shown.
        if (!result.success || !result.data) {
            _isLoading = false;
            emit changed();
            co_return;
        }
        const NoticeList list = *result.data;
        const bool unread = co_await hasUnreadAmong(idsOf(list.notices));
        if (!self)
            co_return;
        _notices = list.notices;
        _hasUnread = unread;
        _isLoading = false;
        _hasMore = offersMore(list);
        emit changed();
        if (_dropdownOpen)
            buildPanel();
        showPopupNotices(list.notices);  // not awaited
    } catch (const std::exception& error) {
        blog(QStringLiteral("加载公告失败: ") + errorText(error));
        if (!self)
            co_return;
        _isLoading = false;
        emit changed();
    }
}

void NoticeButton::loadMore()
{
    loadMoreTask();
}

QCoro::Task<> NoticeButton::loadMoreTask()
{
    // The flag is set before the first wait, so scrolling to the end repeatedly sends one request
    // at a time.
    if (_loadingMore || !_hasMore)
        co_return;
    QPointer<NoticeButton> self(this);
    _loadingMore = true;
    emit changed();
    if (_dropdownOpen)
        buildPanel();
    // _page moves on only after success: if page 2 fails, _page stays 1 and the next attempt asks
    // for page 2 again.
    const int nextPage = _page + 1;
    try {
        const ApiResult<NoticeList> result = co_await api().fetchNotices(nextPage, true);
        if (!self)
            co_return;
        if (!result.success || !result.data) {
            _loadingMore = false;
            emit changed();
            if (_dropdownOpen)
                buildPanel();
            co_return;
        }
        _notices += result.data->notices;
        _page = nextPage;
        _loadingMore = false;
        _hasMore = offersMore(*result.data);
        emit changed();
        // The unread mark must cover the whole lengthened list, not just the page that was added.
        co_await refreshUnreadCount();
        if (self && _dropdownOpen)
            buildPanel();
    } catch (const std::exception& error) {
        blog(QStringLiteral("加载更多失败: ") + errorText(error));
        if (!self)
            co_return;
        _loadingMore = false;
        emit changed();
        if (_dropdownOpen)
            buildPanel();
    }
}

QCoro::Task<bool> NoticeButton::hasUnreadAmong(QList<qint64> ids)
{
    co_return co_await storage().hasUnread(std::move(ids));
}

QCoro::Task<> NoticeButton::refreshUnreadCount()
{
    QPointer<NoticeButton> self(this);
    const bool unread = co_await hasUnreadAmong(idsOf(_notices));
    if (!self)
        co_return;
    // The view is notified only if the mark really changes.
    if (_hasUnread != unread) {
        _hasUnread = unread;
        emit changed();
    }
}

QCoro::Task<> NoticeButton::showPopupNotices(QList<Notice> notices)
{
    QPointer<NoticeButton> self(this);
    const bool popupOnce = AppConfigService::instance().noticesConfig().popupOnce;
    QList<Notice> selected;
    for (const Notice& notice : notices) {
        if (!notice.isPopup())
            continue;
        // With popupOnce off the storage is not asked, and notices that were already read pop up
        // again at each load.
        if (popupOnce && co_await storage().isRead(notice.id))
            continue;
        selected << notice;
    }
    if (selected.isEmpty() || !self)
        co_return;
    closeDropdown();
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries twice.
    NoticeDetailDialog::ReadCallback onRead = [self, store = &storage()](const Notice& shown) {
        // The callback carries the storage pointer separately from the bell, so a notice read in a
        // dialog is still recorded after the bell is gone.
        markReadAndRefresh(self, store, shown.id);
    };
    QList<Notice> sequence = newestFirst(std::move(selected));
    co_await NoticeDetailDialog::showList(std::move(sequence), std::move(onRead));
}

QCoro::Task<> NoticeButton::markReadAndRefresh(QPointer<NoticeButton> bell, NoticeStorage* storage, qint64 id)
{
    co_await storage->markRead(id);
    if (bell)
        co_await bell->refreshUnreadCount();
}

void NoticeButton::openNotice(qint64 id)
{
    const auto found = std::find_if(_notices.cbegin(), _notices.cend(), [id](const Notice& n) { return n.id == id; });
    // An id that is no longer in the list does nothing. The notice is copied into the coroutine,
    // which therefore survives a reload of _notices.
    if (found != _notices.cend())
        openNoticeTask(*found);
}

QCoro::Task<> NoticeButton::openNoticeTask(Notice notice)
{
    QPointer<NoticeButton> self(this);
    closeDropdown();
    // Marked as read before the dialog opens, so the mark does not depend on how the dialog is
    // closed.
    co_await storage().markRead(notice.id);
    if (!self)
        co_return;
    refreshUnreadCount();  // not awaited
    co_await NoticeDetailDialog::showSingle(std::move(notice));
}

void NoticeButton::toggleDropdown()
{
    if (_dropdownOpen)
        closeDropdown();
    else
        openDropdown();
}

void NoticeButton::openDropdown()
{
    _dropdownOpen = true;
    emit changed();
    buildPanel();
}

void NoticeButton::closeDropdown()
{
    if (!_dropdownOpen)
        return;
    // This only asks the view to close. _dropdownOpen stays true until the view reports back
    // through dropdownClosed(), so a closing panel can still be rebuilt.
    emit closeRequested();
}

void NoticeButton::dropdownClosed()
{
    if (!_dropdownOpen)
        return;
    _dropdownOpen = false;
    emit changed();
}

void NoticeButton::buildPanel()
{
    QList<QVariantMap> rows;
    // Only this sorted copy goes into the rows; _notices stays in source order, with later pages
    // at its end.
    for (const Notice& notice : newestFirst(_notices)) {
        rows << QVariantMap{{QStringLiteral("noticeId"), notice.id},
                            {QStringLiteral("title"), notice.title},
                            {QStringLiteral("preview"), previewText(notice.content)},
                            {QStringLiteral("date"), dateText(notice.createdAt)},
                            {QStringLiteral("important"), taggedWith(notice, QStringLiteral("重要"))},
                            // A row counts as unread until the storage has answered.
                            {QStringLiteral("unread"), !_readIds || !_readIds->contains(notice.id)}};
    }
    _rows.update(std::move(rows), "noticeId");
    emit panelBuilt();
    // The rows were built from the read marks known so far; the storage is now asked for the
    // current ones, and rows that differ are corrected in place.
    refreshRowReadMarks();
}

QCoro::Task<> NoticeButton::refreshRowReadMarks()
{
    QPointer<NoticeButton> self(this);
    const QList<qint64> read = co_await storage().readIds();
    if (!self)
        co_return;
    const QSet<qint64> readSet(read.cbegin(), read.cend());
    // Equal sets mean the rows already show these marks. Before the first answer _readIds is empty
    // as an optional, which differs even from an empty set, so that answer is always stored.
    if (_readIds == readSet)
        co_return;
    _readIds = readSet;
    for (int row = 0; row < _rows.count(); ++row) {
        const bool unread = !readSet.contains(_rows.value(row, "noticeId").toLongLong());
        if (_rows.value(row, "unread").toBool() != unread)
            _rows.setValue(row, "unread", unread);
    }
}

QString NoticeButton::previewText(const QString& content)
{
    static const QRegularExpression markdownImage(QStringLiteral(R"(!\[[^\]]*\]\([^)]+\))"));
    static const QRegularExpression htmlImage(QStringLiteral("<img[^>]*>"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString text = content;
    // Images are replaced before tags are removed, or an img tag would vanish without leaving its
    // label.
    text.replace(markdownImage, QStringLiteral("[图片]"));
    text.replace(htmlImage, QStringLiteral("[图片]"));
    text.replace(tag, QString());
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" stays in the preview
    // as "<b>" instead of being removed as markup.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text = text.replace(space, QStringLiteral(" ")).trimmed();
    // Measured after whitespace is collapsed: 50 characters stay whole, while 51 become the first
    // 50 plus "...".
    if (text.size() > 50)
        text = text.left(50) + QStringLiteral("...");
    return text;
}

QString NoticeButton::dateText(qint64 createdAt)
{
    // The time is in seconds, and the day is that of the local time zone, which can differ from
    // the UTC day near midnight.
    return QDateTime::fromSecsSinceEpoch(createdAt).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

qreal NoticeButton::panelX(qreal bellX, qreal windowWidth)
{
    // Aligns the panel's right edge 40 to the right of bellX, but never starts left of 16. If
    // panelWidth were 300, bellX 500 would give 240 and bellX 100 would give 16.
    qreal left = std::max<qreal>(bellX + 40 - panelWidth, 16);
    // The right margin is applied last and so wins: with the same width, bellX 780 in a window of
    // 800 gives 520, which is pulled back to 484. In a window too narrow for both margins, the
    // left one shrinks and the result can be negative.
    if (left + panelWidth > windowWidth - 16)
        left = windowWidth - panelWidth - 16;
    return left;
}

QRectF NoticeButton::panelRect(qreal bellX, qreal bellY, qreal windowWidth)
{
    // The panel starts 50 below bellY, and its height is the upper limit, whatever the number of
    // rows.
    return QRectF(panelX(bellX, windowWidth), bellY + 50, panelWidth, panelMaxHeight);
}

}  // namespace app
