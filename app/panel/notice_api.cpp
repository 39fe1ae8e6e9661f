/*
 * Answers a request for notices from one of four sources: the configured items alone, the
 * installed SSPanel fetcher, the cached first page, or the panel itself. The sources are tried in
 * that order, and the first that applies decides the result. Panel replies for page 1 get the
 * configured notices put in front before they are cached, so a cached list is already complete.
 */
#include "panel/notice_api.h"

#include "config/app_config_service.h"
#include "config/notices_config.h"
#include "log/log.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "platform/clock.h"

namespace app {

using namespace PanelJson;

namespace {

const QString fetchFailedText = QStringLiteral("获取公告失败，请稍后重试");

// The function-local static is built on first use, so a fetcher can be installed at any point of
// start-up.
NoticeApi::SspanelNoticeFetcher& sspanelFetcher()
{
    static NoticeApi::SspanelNoticeFetcher fetcher;
    return fetcher;
}

void nlog(const QString& line)
{
    logLine(u"NoticeApi", line);
}

QList<Notice> configuredNotices(const QList<NoticeItemConfig>& items)
{
    QList<Notice> notices;
    for (const NoticeItemConfig& item : items)
        notices.append(Notice::fromConfigItem(item));
    return notices;
}

}  // namespace

NoticeApi::NoticeApi()
    : BaseApi(NetworkService::instance(), TokenService::instance())
{
}

void NoticeApi::setSspanelNoticeFetcher(SspanelNoticeFetcher fetcher)
{
    sspanelFetcher() = std::move(fetcher);
}

bool NoticeApi::isCacheValid() const
{
    // The limit is exclusive: at exactly 1800000 ms the cache is stale.
    return _cachedNotices && _cacheTimeMs && Clock::instance().nowMs() - *_cacheTimeMs < cacheLifetimeMs;
}

void NoticeApi::storeCache(NoticeList list)
{
    _cachedNotices = std::move(list);
    _cacheTimeMs = Clock::instance().nowMs();
}

QCoro::Task<ApiResult<NoticeList>> NoticeApi::fetchSspanelNotices(QList<NoticeItemConfig> items, bool forceRefresh)
{
    // The copy lives in the coroutine frame, so installing another fetcher during the await cannot
    // destroy the callable that is running.
    const SspanelNoticeFetcher fetcher = sspanelFetcher();
    if (!fetcher)
        co_return ApiResult<NoticeList>::failure(fetchFailedText);
    co_return co_await fetcher(*this, std::move(items), forceRefresh);
}

QCoro::Task<ApiResult<NoticeList>> NoticeApi::fetchNotices(int page, bool forceRefresh)
{
    const NoticesConfig config = AppConfigService::instance().noticesConfig();
    // This list has no pages, so it is cached whatever page was asked for.
    if (!config.fetchFromPanel) {
        nlog(QStringLiteral("面板公告已禁用，仅返回 %1 条自定义公告").arg(config.items.size()));
        NoticeList list;
        list.notices = configuredNotices(config.items);
        list.total = list.notices.size();
        list.paged = false;
        storeCache(list);
        co_return ApiResult<NoticeList>::ok(list);
    }
    if (AppConfigService::instance().isSSPanelMetron())
        co_return co_await fetchSspanelNotices(config.items, forceRefresh);
    // Other pages are not stored from panel replies, so they go to the network each time.
    if (!forceRefresh && page == 1 && isCacheValid()) {
        nlog(QStringLiteral("使用缓存的公告数据"));
        co_return ApiResult<NoticeList>::ok(*_cachedNotices);
    }
    try {
        const HttpResponse response =
            co_await get(QStringLiteral("api/v1/user/notice/fetch?current=%1&pageSize=%2").arg(page).arg(pageSize));
        // The callback accepts an object with "data" and "total" or a bare list; other kinds give
        // an empty list.
        ApiResult<NoticeList> result = handleResponse<NoticeList>(response, [&](const Json& data) {
            NoticeList list;
            if (data.is_object()) {
                list = NoticeList::fromJson(data);
            } else if (data.is_array()) {
                for (const Json& element : data)
                    list.notices.append(Notice::fromJson(element));
                list.total = list.notices.size();
            }
            // Later pages stay as the panel sent them, so configured notices appear once. With 2
            // configured and 12 reported, the total becomes 14.
            if (page == 1 && !config.items.isEmpty()) {
                list.notices = configuredNotices(config.items) + list.notices;
                list.total += config.items.size();
                nlog(QStringLiteral("已拼接 %1 条自定义公告").arg(config.items.size()));
            }
            return list;
        });
        // A failed reply leaves the earlier cache in place.
        if (result.success && result.data && page == 1) {
            storeCache(*result.data);
            nlog(QStringLiteral("已缓存 %1 条公告").arg(result.data->notices.size()));
        }
        co_return result;
    } catch (const std::exception& error) {
        // The caller gets a fixed text; the exception's detail goes to the log.
        nlog(QStringLiteral("fetchNotices error: ") + exceptionText(error));
        co_return ApiResult<NoticeList>::failure(fetchFailedText);
    }
}

}  // namespace app
