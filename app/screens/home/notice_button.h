#pragma once

#include "panel/notice.h"
#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace app {

class NoticeApi;
class NoticeStorage;

// The bell in the home page's top-right corner: loads page 1 of the notices (from the cache of the
// notice API while that is fresh), marks itself while a loaded notice is unread, opens a drop-down
// list that loads further pages on request, opens a notice in the notice dialog and marks it read,
// and shows the notices tagged "弹窗" by themselves whenever notices are loaded. It loads again each
// time the application comes back to the foreground.
class NoticeButton : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NoticeButtonModel)
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool dropdownOpen READ dropdownOpen NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)
    // The badge: an unread notice is loaded and page 1 is not loading.
    Q_PROPERTY(bool showBadge READ showBadge NOTIFY changed)
    // The drop-down list as it was when the panel was last built: rows of {noticeId, title, preview, date,
    // important, unread}, newest first. A rebuild changes only the rows that changed, so the list keeps
    // its place when a further page comes in.
    Q_PROPERTY(RowListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int noticeCount READ noticeCount NOTIFY changed)

public:
    static constexpr int pageSize = 5;
    static constexpr qreal panelWidth = 320;
    static constexpr qreal panelMaxHeight = 400;

    // Null services: the process-wide ones.
    explicit NoticeButton(QObject* parent = nullptr);
    NoticeButton(NoticeApi* api, NoticeStorage* storage, QObject* parent = nullptr);
    ~NoticeButton() override;

    bool hasUnread() const { return _hasUnread; }
    bool isLoading() const { return _isLoading; }
    bool dropdownOpen() const { return _dropdownOpen; }
    bool hasMore() const { return _hasMore; }
    bool loadingMore() const { return _loadingMore; }
    int page() const { return _page; }
    bool showBadge() const { return _hasUnread && !_isLoading; }
    RowListModel* rows() { return &_rows; }
    int noticeCount() const { return int(_notices.size()); }
    const QList<Notice>& notices() const { return _notices; }

    // The view calls this once it is shown: the first load, and loads on each return to the foreground.
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void openNotice(qint64 id);
    Q_INVOKABLE void toggleDropdown();
    Q_INVOKABLE void openDropdown();
    // Starts closing: the view runs the drop-down animation backwards, then calls `dropdownClosed`.
    Q_INVOKABLE void closeDropdown();
    Q_INVOKABLE void dropdownClosed();
    // The panel's left edge for the bell's corner x and the window width.
    Q_INVOKABLE static qreal panelX(qreal bellX, qreal windowWidth);

    // The steps, awaitable for tests.
    QCoro::Task<> loadNotices();
    QCoro::Task<> fetchNotices(bool forceRefresh = false);
    QCoro::Task<> loadMoreTask();
    QCoro::Task<> openNoticeTask(Notice notice);
    QCoro::Task<> showPopupNotices(QList<Notice> notices);
    QCoro::Task<bool> hasUnreadAmong(QList<qint64> ids);
    QCoro::Task<> refreshUnreadCount();
    // What happens when the application returns to the foreground.
    QCoro::Task<> resumed();

    // A row's one-line preview of a notice's content: images as "[图片]", tags gone, entities decoded,
    // white space reduced, at most 50 characters and "...".
    static QString previewText(const QString& content);
    // The local date of a notice, "yyyy-MM-dd".
    static QString dateText(qint64 createdAt);
    // The panel's place for the bell's top-left corner and the window width.
    static QRectF panelRect(qreal bellX, qreal bellY, qreal windowWidth);

signals:
    void changed();
    // The panel was (re)built from the current state; the view shows `rows`.
    void panelBuilt();
    // The view runs the closing animation and then calls `dropdownClosed`.
    void closeRequested();

private:
    NoticeApi& api() const;
    NoticeStorage& storage() const;
    // Rebuilds the panel's rows from the loaded notices and the read set as known now, then asks the
    // storage for the read marks and rebuilds once they are known.
    void buildPanel();
    QCoro::Task<> refreshRowReadMarks();
    static QCoro::Task<> markReadAndRefresh(QPointer<NoticeButton> bell, NoticeStorage* storage, qint64 id);
    void onApplicationStateChanged(Qt::ApplicationState state);
    // Whether a page of this size from this source offers a further page.
    static bool offersMore(const NoticeList& list);

    NoticeApi* _api = nullptr;
    NoticeStorage* _storage = nullptr;
    QList<Notice> _notices;
    bool _hasUnread = false;
    bool _isLoading = true;
    bool _dropdownOpen = false;
    int _page = 1;
    bool _hasMore = true;
    bool _loadingMore = false;
    bool _started = false;
    Qt::ApplicationState _appState = Qt::ApplicationActive;
    std::optional<QSet<qint64>> _readIds;  // as last read from the storage
    RowListModel _rows{{"noticeId", "title", "preview", "date", "important", "unread"}};
};

}  // namespace app
