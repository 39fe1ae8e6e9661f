#pragma once

#include "panel/api_result.h"
#include "panel/base_api.h"
#include "panel/notice.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace app {

struct NoticeItemConfig;

// Notices of the panel, mixed with the notices of the configuration. Page 1 is cached for
// 30 minutes; the cache lives as long as the process.
class NoticeApi : public BaseApi {
public:
    using BaseApi::BaseApi;
    NoticeApi();

    // page counts from 1; five notices a page.
    QCoro::Task<ApiResult<NoticeList>> fetchNotices(int page = 1, bool forceRefresh = false);
    // The cached list is present and less than 30 minutes old.
    bool isCacheValid() const;
    const std::optional<NoticeList>& cachedNotices() const { return _cachedNotices; }
    // Stores a list as the cache, stamped with the current time.
    void storeCache(NoticeList list);
    // Forgets the cached list (tests).
    void clearCache();

    // The announcements of an SSPanel Metron panel, given the configured notices and forceRefresh.
    // Installed by the SSPanel Metron side; without it those panels get the failure text.
    using SspanelNoticeFetcher =
        std::function<QCoro::Task<ApiResult<NoticeList>>(NoticeApi&, QList<NoticeItemConfig>, bool)>;
    static void setSspanelNoticeFetcher(SspanelNoticeFetcher fetcher);

    static constexpr qint64 cacheLifetimeMs = 30 * 60 * 1000;
    static constexpr int pageSize = 5;

private:
    QCoro::Task<ApiResult<NoticeList>> fetchSspanelNotices(QList<NoticeItemConfig> items, bool forceRefresh);

    std::optional<NoticeList> _cachedNotices;
    std::optional<qint64> _cacheTimeMs;
};

}  // namespace app
