#pragma once

#include "panel/api_result.h"
#include "panel/notice.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QList>

namespace app {

class NoticeApi;
struct NoticeItemConfig;

// The announcements of an SSPanel Metron panel as notices, mixed with the configured notices; the
// SSPanel Metron branch of NoticeApi, sharing its cache.
namespace SSPanelMetronNotices {

// Never fails: whatever goes wrong falls back to the configured notices.
QCoro::Task<ApiResult<NoticeList>> fetchSspanelNotices(NoticeApi& api, QList<NoticeItemConfig> items,
                                                       bool forceRefresh);
// One element of "Anns": the title from the content's first h1 heading (else "公告"), the dates
// from "date" (else now).
Notice fromSspanelAnnouncement(const nlohmann::ordered_json& announcement);

}  // namespace SSPanelMetronNotices

// Installs the SSPanel Metron branches that the V2Board-style API objects hand over to: the
// announcements of NoticeApi and the password change of UserApi. Safe to call more than once.
void installSspanelMetronBranches();

}  // namespace app
