/*
 * Lists support tickets, creates one, reads one with its comments, replies and closes. Each
 * request is a coroutine that logs the reply, reports trouble as a failure with a text to show,
 * and catches std::exception. Reading one ticket has two paths: JSON is decoded into the model,
 * while an HTML page goes through parseTicketPage() and then parseComments(), which needs the user
 * name found by the first. Text typed by the user is escaped by paragraph() on the way out, and
 * parseComments() reverses that escaping on the way in.
 */
#include "panel/sspanel_metron_ticket_api.h"

#include "log/log.h"
#include "panel/base_api.h"
#include "panel/panel_json.h"
#include "platform/bounded_json.h"

#include <QDateTime>
#include <QRegularExpression>

namespace app {

namespace {

// Tags the line with the class and the request method; plog() below serves the page parser, which
// belongs to no single request.
void tlog(const QString& method, const QString& line)
{
    logLine(QStringLiteral("SSPanelMetronTicketApi.") + method, line);
}

void plog(const QString& line)
{
    logLine(u"SSPanelMetronTicketApi", line);
}

using RE = QRegularExpression;

// The title is the first strong text after the heading div. The lazy gap, with dot matching line
// breaks, lets other markup and newlines stand between the two.
const RE& titlePattern()
{
    static const RE re(QStringLiteral("<div class=\"font-weight-bold font-size-h3[^\"]*\"[^>]*>.*?<strong>([^<]+)</strong>"),
                       RE::DotMatchesEverythingOption);
    return re;
}

// parseComments() pairs these names with the comment bodies by position, so the pattern has to
// match one link per comment, in page order.
const RE& authorPattern()
{
    static const RE re(QStringLiteral("<a[^>]*class=\"[^\"]*text-dark-75[^\"]*\"[^>]*>([^<]+)</a>"));
    return re;
}

// The capture has exactly the "date time" shape that parseCommentTime() splits; the class
// attribute must match to the letter.
const RE& timePattern()
{
    static const RE re(QStringLiteral(
        "<div class=\"font-weight-bold text-muted mr-2\">([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})</div>"));
    return re;
}

// The lazy capture stops at the first closing div after the opening one. Dot has to match line
// breaks here, because a comment body can span several lines.
const RE& bodyPattern()
{
    static const RE re(QStringLiteral("<div class=\"card-spacer-x py-3 toggle-off-item\">\\s*(.*?)\\s*</div>"),
                       RE::DotMatchesEverythingOption | RE::UseUnicodePropertiesOption);
    return re;
}

const RE& markupPattern()
{
    static const RE re(QStringLiteral("<[^>]*>"));
    return re;
}

// A greeting with a name: the comma may have either width, and the run of non-blanks after it
// counts as the name. "您好，Tom 已处理" leaves "已处理".
const RE& namedGreetingPattern()
{
    static const RE re(QStringLiteral("^您好[，,]\\s*\\S+\\s*"), RE::UseUnicodePropertiesOption);
    return re;
}

// A greeting without a name, where the comma is optional. "您好 已处理" has no comma, so the named
// pattern leaves it alone and this one cuts it to "已处理".
const RE& bareGreetingPattern()
{
    static const RE re(QStringLiteral("^您好[，,]?\\s*"), RE::UseUnicodePropertiesOption);
    return re;
}

// The matches come in page order without overlap; callers rely on that order to pair lists by
// index or to take the last entry.
QList<QRegularExpressionMatch> allMatches(const RE& re, const QString& text)
{
    QList<QRegularExpressionMatch> matches;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        matches.append(it.next());
    return matches;
}

// Splits the text into six numbers and returns Unix seconds, reading it as local time of this
// device because the page text carries no zone. A wrong number of parts, a part that is no integer
// or an impossible date such as month 13 gives nullopt.
std::optional<qint64> parseCommentTime(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return std::nullopt;
    const QStringList date = parts[0].split(QLatin1Char('-'));
    const QStringList time = parts[1].split(QLatin1Char(':'));
    if (date.size() != 3 || time.size() != 3)
        return std::nullopt;
    int numbers[6];
    // The order is year, month, day, hour, minute, second; the indexes below depend on it.
    const QStringList all = date + time;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        numbers[i] = all[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QDateTime local(QDate(numbers[0], numbers[1], numbers[2]), QTime(numbers[3], numbers[4], numbers[5]));
    if (!local.isValid())
        return std::nullopt;
    return local.toSecsSinceEpoch();
}

}  // namespace

QString SSPanelMetronTicketApi::paragraph(const QString& text)
{
    QString escaped = text;
    // The ampersand has to go first. Done last, it would escape the ampersands that the other two
    // replacements add, and "a<b" would end as "a&amp;lt;b" instead of "a&lt;b".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return QStringLiteral("<p>") + escaped + QStringLiteral("</p>");
}

// Asks for page 1 with 20 rows, highest id first, so tickets beyond the first 20 are not in the
// list.
QCoro::Task<SSPanelResult<QList<SSPanelTicket>>> SSPanelMetronTicketApi::fetch()
{
    using Result = SSPanelResult<QList<SSPanelTicket>>;
    const QString method = QStringLiteral("fetch");
    try {
        const HttpResponse response =
            co_await get(QStringLiteral("/user/ajax_data/table/ticket?pagination[page]=1&pagination[perpage]=20"
                                        "&sort[sort]=desc&sort[field]=id"));
        const QString body = response.text();
        tlog(method, QStringLiteral("Response: ") + replyForLog(response));
        if (response.statusCode != 200)
            co_return Result::failure(BaseApi::httpStatusText(response.statusCode));
        if (body.isEmpty())
            co_return Result::failure(QStringLiteral("响应为空"));
        // Tested before parsing, so that a web page gives a hint about the sign-in instead of the
        // general text from the catch block.
        if (isHtmlPage(body))
            co_return Result::failure(QStringLiteral("服务器返回了 HTML 页面，请检查登录状态"));
        const Json reply = BoundedJson::parse(body);
        if (!reply.is_object())
            throw ModelReadError("ticket list reply is not an object");
        QList<SSPanelTicket> tickets;
        const auto data = reply.find("data");
        // A missing or null "data" counts as an empty list and a success; any other type than an
        // array throws.
        if (data != reply.end() && !data->is_null()) {
            if (!data->is_array())
                throw ModelReadError("\"data\" is not a list");
            for (const Json& element : *data)
                tickets.append(SSPanelTicket::fromJson(element));
        }
        co_return Result::ok(tickets);
    } catch (const std::exception& error) {
        tlog(method, QStringLiteral("Error: ") + exceptionText(error));
        co_return Result::failure(QStringLiteral("获取工单列表失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<qint64>> SSPanelMetronTicketApi::create(QString title, QString content)
{
    const QString method = QStringLiteral("create");
    try {
        FormData form{{QStringLiteral("title"), title}, {QStringLiteral("content"), paragraph(content)}};
        const HttpResponse response = co_await post(QStringLiteral("/user/ticket"), std::move(form));
        tlog(method, QStringLiteral("Response: ") + replyForLog(response));
        // "tid" may come as an integer or as digits in a text: 42 and "42" both give 42. A text
        // that is no number gives 0 as well, so 0 stands for an unknown id and not for a failed
        // request.
        co_return handleResponse<qint64>(response, [](const std::optional<Json>& payload) -> qint64 {
            if (!payload || !payload->is_object())
                return 0;
            const Json& tid = PanelJson::member(*payload, "tid");
            if (tid.is_number_integer())
                return tid.get<qint64>();
            if (tid.is_string())
                return QString::fromStdString(tid.get<std::string>()).toLongLong();
            return 0;
        });
    } catch (const std::exception& error) {
        tlog(method, QStringLiteral("Error: ") + exceptionText(error));
        co_return SSPanelResult<qint64>::failure(QStringLiteral("创建工单失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<SSPanelTicketDetail>> SSPanelMetronTicketApi::getDetail(qint64 id)
{
    using Result = SSPanelResult<SSPanelTicketDetail>;
    const QString method = QStringLiteral("getDetail");
    try {
        const HttpResponse response = co_await get(QStringLiteral("/user/ticket/%1/view").arg(id));
        tlog(method, QStringLiteral("Response: ") + replyForLog(response));
        if (response.statusCode != 200)
            co_return Result::failure(BaseApi::httpStatusText(response.statusCode));
        const QString body = response.text();
        if (body.isEmpty())
            co_return Result::failure(QStringLiteral("响应为空"));
        // A body with neither marker is taken as JSON. The comparison is case-sensitive.
        if (!body.contains(QLatin1String("<!DOCTYPE html")) && !body.contains(QLatin1String("<html"))) {
            const Json reply = BoundedJson::parse(body);
            if (!reply.is_object())
                throw ModelReadError("ticket reply is not an object");
            const Json& ret = PanelJson::member(reply, "ret");
            // A null "ret" is let through and ends in the failure with "msg" below, while one of a
            // wrong type throws and yields the general text of the catch block.
            if (!ret.is_null() && !ret.is_number_integer())
                throw ModelReadError("\"ret\" is not an integer");
            if (ret.is_number_integer() && ret.get<qint64>() == 1) {
                const Json& data = PanelJson::member(reply, "data");
                if (data.is_null())
                    co_return Result::failure(QStringLiteral("工单数据为空"));
                if (!data.is_object())
                    throw ModelReadError("\"data\" is not an object");
                co_return Result::ok(SSPanelTicketDetail::fromJson(data));
            }
            const Json& msg = PanelJson::member(reply, "msg");
            if (!msg.is_null() && !msg.is_string())
                throw ModelReadError("\"msg\" is not a text");
            co_return Result::failure(msg.is_string() ? QString::fromStdString(msg.get<std::string>())
                                                      : QStringLiteral("获取工单详情失败"));
        }
        SSPanelTicketDetail detail;
        // The ticket must be parsed first: parseComments() compares every author with the user
        // name found here.
        detail.ticket = parseTicketPage(id, body);
        detail.comments = parseComments(body, detail.ticket.userName);
        co_return Result::ok(detail);
    } catch (const std::exception& error) {
        tlog(method, QStringLiteral("Error: ") + exceptionText(error));
        co_return Result::failure(QStringLiteral("获取工单详情失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<bool>> SSPanelMetronTicketApi::reply(qint64 id, QString content)
{
    const QString method = QStringLiteral("reply");
    try {
        FormData form{{QStringLiteral("content"), paragraph(content)}};
        const HttpResponse response = co_await post(QStringLiteral("/user/ticket/%1").arg(id), std::move(form));
        tlog(method, QStringLiteral("Response: ") + replyForLog(response));
        // The payload is not looked at; whether this is true or a failure is decided by
        // handleResponse() alone.
        co_return handleResponse<bool>(response, [](const std::optional<Json>&) { return true; });
    } catch (const std::exception& error) {
        tlog(method, QStringLiteral("Error: ") + exceptionText(error));
        co_return SSPanelResult<bool>::failure(QStringLiteral("回复工单失败，请稍后重试"));
    }
}

QCoro::Task<SSPanelResult<bool>> SSPanelMetronTicketApi::close(qint64 id)
{
    const QString method = QStringLiteral("close");
    try {
        // Closing is a PUT on the same path that reply() posts to. Status 0 is also the value
        // parseTicketPage() gives a closed ticket, and the content is a text that it searches the
        // page for.
        FormData form{{QStringLiteral("status"), QStringLiteral("0")}, {QStringLiteral("content"), QStringLiteral("工单已关闭")}};
        const HttpResponse response = co_await put(QStringLiteral("/user/ticket/%1").arg(id), std::move(form));
        tlog(method, QStringLiteral("Response: ") + replyForLog(response));
        co_return handleResponse<bool>(response, [](const std::optional<Json>&) { return true; });
    } catch (const std::exception& error) {
        tlog(method, QStringLiteral("Error: ") + exceptionText(error));
        co_return SSPanelResult<bool>::failure(QStringLiteral("关闭工单失败，请稍后重试"));
    }
}

// Fills in the id, title, user name and status. A title that is not found becomes an empty text,
// and without an author link the user name is left untouched.
SSPanelTicket SSPanelMetronTicketApi::parseTicketPage(qint64 id, const QString& page)
{
    SSPanelTicket ticket;
    ticket.id = id;
    const QRegularExpressionMatch title = titlePattern().match(page);
    ticket.title = title.hasMatch() ? title.captured(1) : QString();
    // The last author link on the page is taken as the ticket's user, and parseComments() treats
    // comments by other names as staff.
    const QList<QRegularExpressionMatch> authors = allMatches(authorPattern(), page);
    if (!authors.isEmpty())
        ticket.userName = authors.last().captured(1).trimmed();
    // The status is read off the page text: "已关闭" anywhere in it gives 0 for closed, otherwise 1.
    ticket.status = page.contains(QStringLiteral("工单已关闭")) || page.contains(QStringLiteral("已关闭")) ? 0 : 1;
    return ticket;
}

// Collects authors, times and bodies as three separate lists and joins them by index: body j goes
// with author j and time j. The bodies set the number of rounds; where a shorter list runs out,
// the author or the time is simply absent.
QList<SSPanelTicketComment> SSPanelMetronTicketApi::parseComments(const QString& page,
                                                                  const std::optional<QString>& userName)
{
    const QList<QRegularExpressionMatch> authors = allMatches(authorPattern(), page);
    const QList<QRegularExpressionMatch> times = allMatches(timePattern(), page);
    const QList<QRegularExpressionMatch> bodies = allMatches(bodyPattern(), page);
    plog(QStringLiteral("解析到 %1 个用户名, %2 个时间, %3 个内容块").arg(authors.size()).arg(times.size()).arg(bodies.size()));
    QList<SSPanelTicketComment> comments;
    for (qsizetype j = 0; j < bodies.size(); ++j) {
        const QRegularExpressionMatch& body = bodies[j];
        QString content = body.captured(1).trimmed();
        // Tags are removed before the entities are decoded. The other way round, a typed
        // "&lt;b&gt;" would turn into a tag and be deleted from the user's text.
        content.remove(markupPattern());
        // The ampersand comes last here, the reverse of paragraph(): "&amp;lt;" becomes "&lt;", as
        // it was typed, and not "<".
        content.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        content = content.trimmed();
        // The named form must be tried first; the bare pattern would take only "您好，" and leave the
        // name standing in the text.
        content.remove(namedGreetingPattern());
        content.remove(bareGreetingPattern());
        content = content.trimmed();

        const std::optional<QString> author =
            j < authors.size() ? std::optional<QString>(authors[j].captured(1).trimmed()) : std::nullopt;
        const std::optional<QString> timeText =
            j < times.size() ? std::optional<QString>(times[j].captured(1).trimmed()) : std::nullopt;
        bool isStaff = false;
        // With both names known, a comment is from staff when its author is not the ticket's user.
        if (userName && author) {
            isStaff = *userName != *author;
        } else {
            // Without a name to compare, up to 500 characters before the block are searched for
            // the staff label. The lower bound of 0 keeps the window inside the page: a block at
            // 300 searches 0 to 300, one at 1200 searches 700 to 1200.
            const qsizetype start = body.capturedStart(0);
            const qsizetype from = std::max<qsizetype>(0, start - 500);
            isStaff = QStringView(page).mid(from, start - from).contains(QStringLiteral("客服回复"));
        }
        // A time that cannot be read does not drop the comment; it is kept without one.
        const std::optional<qint64> time =
            timeText && !timeText->isEmpty() ? parseCommentTime(*timeText) : std::nullopt;
        plog(QStringLiteral("评论 %1: 用户=%2, 时间=%3, 客服=%4, 内容长度=%5")
                 .arg(j)
                 .arg(author.value_or(QStringLiteral("null")), timeText.value_or(QStringLiteral("null")),
                      isStaff ? QStringLiteral("true") : QStringLiteral("false"))
                 .arg(content.size()));
        // Skipped only after the lists were read at index j, so an empty body does not shift the
        // authors and times of later comments.
        if (content.isEmpty())
            continue;
        SSPanelTicketComment comment;
        comment.content = content;
        comment.datetime = time;
        comment.isAdmin = isStaff;
        comments.append(comment);
    }
    plog(QStringLiteral("共解析到 %1 条评论").arg(comments.size()));
    return comments;
}

}  // namespace app
