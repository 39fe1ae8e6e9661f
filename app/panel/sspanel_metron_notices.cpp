/*
 * Builds the notice list of the panel from its announcement endpoint, puts the configured notices
 * in front and stores the merged list in NoticeApi's cache. A fetch first tries that cache, then
 * sends the request, rules out HTML and a "ret" other than 1, and converts the announcements one
 * by one. Each fallback returns the configured notices alone and does not write the cache, so a
 * failed fetch never replaces a good list. The install function hooks this fetch and the password
 * change into NoticeApi and UserApi as callbacks.
 */
#include "panel/sspanel_metron_notices.h"

#include "config/app_config_service.h"
#include "config/notices_config.h"
#include "log/log.h"
#include "log/redaction.h"
#include "panel/network_service.h"
#include "panel/notice_api.h"
#include "panel/sspanel_json.h"
#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_metron_user_api.h"
#include "panel/token_service.h"
#include "panel/user_api.h"
#include "platform/bounded_json.h"
#include "platform/clock.h"

#include <QRegularExpression>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

void nlog(const QString& line)
{
    logLine(u"NoticeApi", line);
}

// The list is complete in itself, so it is marked as not paged and its total is simply its size.
// The result is a success even with no items.
ApiResult<NoticeList> configuredOnly(const QList<NoticeItemConfig>& items)
{
    NoticeList list;
    list.paged = false;
    for (const NoticeItemConfig& item : items)
        list.notices.append(Notice::fromConfigItem(item));
    list.total = list.notices.size();
    return ApiResult<NoticeList>::ok(list);
}

}  // namespace

Notice SSPanelMetronNotices::fromSspanelAnnouncement(const Json& announcement)
{
    Notice notice;
    notice.id = SSPanelJson::strictInt(announcement, "id").value_or(0);
    notice.content = SSPanelJson::strictText(announcement, "content").value_or(QString());
    const QString date = SSPanelJson::strictText(announcement, "date").value_or(QString());
    // The lazy group stops at the first closing tag, so a second heading is not swallowed. "."
    // does not match a line break, so a heading that spans lines falls to the default title.
    static const QRegularExpression heading(QStringLiteral("<h1[^>]*>(.+?)</h1>"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    const QRegularExpressionMatch match = heading.match(notice.content);
    if (match.hasMatch())
        notice.title = match.captured(1).remove(markup).trimmed();
    else
        notice.title = QStringLiteral("公告");
    const std::optional<qint64> time = SSPanelJson::parseDateTime(date);
    // The clock counts milliseconds, hence the division to get seconds. The panel gives one date,
    // which serves as both creation and update time.
    notice.createdAt = notice.updatedAt = time.value_or(Clock::instance().nowMs() / 1000);
    notice.show = true;
    return notice;
}

QCoro::Task<ApiResult<NoticeList>> SSPanelMetronNotices::fetchSspanelNotices(NoticeApi& api,
                                                                              QList<NoticeItemConfig> items,
                                                                              bool forceRefresh)
{
    // The cached list already contains the configured notices, so items is not looked at here.
    // isCacheValid() must imply that a list is held, since it is dereferenced below.
    if (!forceRefresh && api.isCacheValid()) {
        nlog(QStringLiteral("SSPanel 使用缓存的公告数据"));
        co_return ApiResult<NoticeList>::ok(*api.cachedNotices());
    }
    try {
        nlog(QStringLiteral("SSPanel 拉取公告: /user/announcement?json=1"));
        const QString url = AppConfigService::instance().currentApiUrl() + QStringLiteral("/user/announcement?json=1");
        const std::optional<QString> cookie = TokenService::instance().sspanelCookie();
        nlog(QStringLiteral("SSPanel Cookie: ") + redaction::cookieForLog(cookie.value_or(QString())));
        HttpHeaders headers{{QStringLiteral("Accept"), QStringLiteral("application/json")}};
        if (cookie)
            headers.append({QStringLiteral("Cookie"), *cookie});
        const HttpResponse response = co_await NetworkService::instance().get(url, headers);
        nlog(QStringLiteral("SSPanel Response: %1").arg(response.statusCode));
        const QString body = response.text();
        // The status is logged but not tested; the body decides. This check precedes parsing so
        // that a login page is logged as such and not as a parse error.
        if (SSPanelMetronBaseApi::isHtmlPage(body)) {
            nlog(QStringLiteral("SSPanel 返回了 HTML，可能未登录，回退到自定义公告"));
            co_return configuredOnly(items);
        }
        const Json reply = BoundedJson::parse(body);
        if (!reply.is_object())
            throw std::runtime_error("announcement reply is not an object");
        const std::optional<qint64> ret = SSPanelJson::strictInt(reply, "ret");
        // An absent "ret" is nullopt, which differs from 1, so it falls back as well.
        if (ret != 1) {
            nlog(QStringLiteral("SSPanel 返回 ret=%1, 回退到自定义公告")
                     .arg(ret ? QString::number(*ret) : QStringLiteral("null")));
            co_return configuredOnly(items);
        }
        NoticeList list;
        list.paged = false;
        const Json& anns = SSPanelJson::member(reply, "Anns");
        // Without an array the panel's list stays empty, and elements that are not objects are
        // skipped. Neither counts as a failure, so the result is still cached.
        if (anns.is_array()) {
            for (const Json& element : anns) {
                if (element.is_object())
                    list.notices.append(fromSspanelAnnouncement(element));
            }
        }
        nlog(QStringLiteral("SSPanel 面板公告数量: %1").arg(list.notices.size()));
        if (!items.isEmpty()) {
            // configuredOnly always returns a success with data, so the dereference holds.
            // Configured notices come first.
            QList<Notice> mixed = configuredOnly(items).data->notices;
            mixed.append(list.notices);
            list.notices = mixed;
            nlog(QStringLiteral("已拼接 %1 条自定义公告").arg(items.size()));
        }
        // Counted after the merge: 2 configured and 3 panel notices give 5.
        list.total = list.notices.size();
        api.storeCache(list);
        nlog(QStringLiteral("SSPanel 已缓存 %1 条公告").arg(list.notices.size()));
        co_return ApiResult<NoticeList>::ok(list);
    } catch (const std::exception& error) {
        nlog(QStringLiteral("SSPanel fetchNotices error: ") + exceptionText(error));
        co_return configuredOnly(items);
    }
}

void installSspanelMetronBranches()
{
    NoticeApi::setSspanelNoticeFetcher(&SSPanelMetronNotices::fetchSspanelNotices);
    UserApi::setSspanelPasswordChanger([](QString newPassword, QString oldPassword) -> QCoro::Task<ApiResult<bool>> {
        // The temporary API object lives until the end of the full expression, which includes the
        // await, so it outlasts the request.
        const SSPanelResult<bool> result = co_await SSPanelMetronUserApi().changePassword(newPassword, oldPassword);
        if (result.success)
            co_return ApiResult<bool>::ok(true);
        co_return ApiResult<bool>::failure(result.message.value_or(QStringLiteral("修改密码失败")));
    });
}

}  // namespace app
