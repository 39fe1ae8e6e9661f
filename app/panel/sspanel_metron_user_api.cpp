/*
 * Serves the account of the signed-in user: user and invitation data, password change, daily
 * check-in and the traffic table. Each method awaits one request. User and invitation data leave
 * the reply to handleResponse() with a lambda that builds the model; the others check the status,
 * an empty body and an HTML page themselves, in that order, before decoding. A std::exception
 * thrown on the way is logged and becomes a failure with a text to show.
 */
#include "panel/sspanel_metron_user_api.h"

#include "log/log.h"
#include "panel/base_api.h"
#include "panel/panel_json.h"
#include "platform/bounded_json.h"

namespace app {

namespace {

void ulog(const QString& line)
{
    logLine(u"SSPanelMetronUserApi", line);
}

}  // namespace

QCoro::Task<SSPanelResult<SSPanelUser>> SSPanelMetronUserApi::getUserInfo()
{
    try {
        const HttpResponse response = co_await get(QStringLiteral("/getuserinfo"));
        ulog(QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<SSPanelUser>(
            response,
            [](const std::optional<Json>& info) {
                // Without the member there is no user to build, so this throws instead of
                // returning an empty one. What the member holds is left to fromJson() to judge.
                if (!info)
                    throw ModelReadError("Missing info field in response");
                return SSPanelUser::fromJson(*info);
            },
            QStringLiteral("info"));
    } catch (const std::exception& error) {
        ulog(QStringLiteral("Get user info error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelUser>::failure(QStringLiteral("获取用户信息失败，请稍后重试"));
    }
}

// The new password comes first and the old one second; both are QString, so swapped arguments
// would still compile. "pwd" and "repwd" get the same value, which means that comparing a repeated
// entry has to happen before this call.
QCoro::Task<SSPanelResult<bool>> SSPanelMetronUserApi::changePassword(QString newPassword, QString oldPassword)
{
    try {
        // Sent through the frame, whose request log writes "oldpwd", "pwd" and "repwd" redacted.
        FormData form{{QStringLiteral("oldpwd"), oldPassword},
                      {QStringLiteral("pwd"), newPassword},
                      {QStringLiteral("repwd"), newPassword}};
        const HttpResponse response = co_await post(QStringLiteral("/user/password"), std::move(form));
        const QString body = response.text();
        ulog(QStringLiteral("Change password response: ") + replyForLog(response));
        if (response.statusCode != 200)
            co_return SSPanelResult<bool>::failure(BaseApi::httpStatusText(response.statusCode));
        if (body.isEmpty())
            co_return SSPanelResult<bool>::failure(QStringLiteral("响应为空"));
        // A web page in place of JSON is taken as a sign of an expired session. It must be caught
        // before decodeReply(), or the user would get the general failure text instead of the
        // request to sign in again.
        if (isHtmlPage(body))
            co_return SSPanelResult<bool>::failure(QStringLiteral("登录已过期，请重新登录"));
        const Json reply = decodeReply(body);
        const QString message = messageOf(reply).value_or(QStringLiteral("修改密码失败"));
        if (isOk(reply))
            co_return SSPanelResult<bool>::ok(true, message);
        co_return SSPanelResult<bool>::failure(message);
    } catch (const std::exception& error) {
        ulog(QStringLiteral("Change password error: ") + exceptionText(error));
        co_return SSPanelResult<bool>::failure(QStringLiteral("修改密码失败，请稍后重试"));
    }
}

// There are two levels of outcome: the result's success says that a reply was read,
// checkin.success that the panel accepted the check-in. A refusal still ends in Result::ok(), so
// callers have to look at both.
QCoro::Task<SSPanelResult<CheckinReply>> SSPanelMetronUserApi::checkin()
{
    using Result = SSPanelResult<CheckinReply>;
    try {
        const HttpResponse response = co_await post(QStringLiteral("/user/checkin"), std::nullopt);
        ulog(QStringLiteral("Checkin response: ") + replyForLog(response));
        if (response.statusCode != 200)
            co_return Result::failure(BaseApi::httpStatusText(response.statusCode));
        const QString body = response.text();
        if (body.isEmpty())
            co_return Result::failure(QStringLiteral("响应为空"));
        if (isHtmlPage(body))
            co_return Result::failure(QStringLiteral("登录已过期，请重新登录"));
        Json reply;
        // This inner try block keeps an unreadable body apart from a failed request: here the
        // failure text is invalidDataText, while the outer catch speaks of a network error.
        try {
            reply = decodeReply(body);
        } catch (const std::exception& error) {
            ulog(QStringLiteral("Checkin reply unreadable: ") + exceptionText(error));
            co_return Result::failure(invalidDataText);
        }
        CheckinReply checkin;
        checkin.success = isOk(reply);
        // The panel's text travels twice. A missing one is an empty text in the check-in data but
        // stays absent in the result's own message.
        checkin.message = messageOf(reply).value_or(QString());
        co_return Result::ok(checkin, messageOf(reply));
    } catch (const std::exception& error) {
        ulog(QStringLiteral("Checkin error: ") + exceptionText(error));
        co_return Result::failure(QStringLiteral("网络错误，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<SSPanelInviteInfo>> SSPanelMetronUserApi::getInviteInfo()
{
    try {
        const HttpResponse response = co_await post(QStringLiteral("/getuserinviteinfo"), std::nullopt);
        ulog(QStringLiteral("Invite info response: ") + replyForLog(response));
        co_return handleResponse<SSPanelInviteInfo>(
            response,
            [](const std::optional<Json>& info) {
                // Stricter than getUserInfo(): the member must also be an object before fromJson()
                // sees it.
                if (!info || !info->is_object())
                    throw ModelReadError("Missing inviteInfo field in response");
                return SSPanelInviteInfo::fromJson(*info);
            },
            QStringLiteral("inviteInfo"));
    } catch (const std::exception& error) {
        ulog(QStringLiteral("Get invite info error: ") + exceptionText(error));
        co_return SSPanelResult<SSPanelInviteInfo>::failure(QStringLiteral("获取邀请信息失败，请稍后重试"));
    }
}

// Fetches one page of the traffic table, highest id first. Both numbers go into the path as given;
// the other paging and sorting parameters are fixed and do not follow them.
QCoro::Task<SSPanelResult<QList<SSPanelTrafficLog>>> SSPanelMetronUserApi::getTrafficLogs(int page, int perPage)
{
    using Result = SSPanelResult<QList<SSPanelTrafficLog>>;
    try {
        const QString path = QStringLiteral("/user/ajax_data/table/traffic_log?pagination[page]=%1&pagination[pages]=1"
                                            "&pagination[perpage]=%2&pagination[total]=100&sort[sort]=desc"
                                            "&sort[field]=id")
                                 .arg(page)
                                 .arg(perPage);
        // The header that browser scripts commonly send to mark a request as AJAX.
        HttpHeaders extra{{QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}};
        const HttpResponse response = co_await get(path, std::move(extra));
        if (response.statusCode != 200)
            co_return Result::failure(BaseApi::httpStatusText(response.statusCode));
        const QString body = response.text();
        if (body.isEmpty())
            co_return Result::failure(QStringLiteral("响应为空"));
        if (isHtmlPage(body))
            co_return Result::failure(QStringLiteral("服务器返回了 HTML 页面"));
        const Json reply = BoundedJson::parse(body);
        if (!reply.is_object())
            throw ModelReadError("traffic log reply is not an object");
        // An "error" member wins over "data". A reply of {"error":{"message":"x"}} fails with "x";
        // any other shape, such as a plain text, gives the general one.
        if (reply.contains("error")) {
            // Reading a const Json with operator[] needs a key that exists, which is why
            // contains() is asked first, here and for "message".
            const Json& error = reply["error"];
            if (error.is_object() && error.contains("message") && error["message"].is_string())
                co_return Result::failure(QString::fromStdString(error["message"].get<std::string>()));
            co_return Result::failure(QStringLiteral("请求失败"));
        }
        const auto data = reply.find("data");
        // A missing or null "data" is a success without rows, and only the log mentions it.
        if (data == reply.end() || data->is_null()) {
            ulog(QStringLiteral("No data field in traffic log response"));
            co_return Result::ok(QList<SSPanelTrafficLog>{});
        }
        if (!data->is_array())
            throw ModelReadError("\"data\" is not a list");
        // The list is delivered whole or not at all: if one row throws, the catch block answers
        // with a failure and the rows read so far are dropped.
        QList<SSPanelTrafficLog> rows;
        for (const Json& item : *data)
            rows.append(SSPanelTrafficLog::fromJson(item));
        ulog(QStringLiteral("成功解析 %1 条流量日志").arg(rows.size()));
        co_return Result::ok(rows);
    } catch (const std::exception& error) {
        ulog(QStringLiteral("Get traffic logs error: ") + exceptionText(error));
        co_return Result::failure(QStringLiteral("获取流量日志失败，请稍后重试"));
    }
}

}  // namespace app
