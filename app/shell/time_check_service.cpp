/*
 * Measures the local clock against the Date header of web servers and opens a warning dialog when
 * the gap is large. checkAndWarn awaits getClockOffset, which asks the sites one after another,
 * times each request, and passes the header to parseHttpDate and the three times to offsetSeconds.
 * The first usable date ends the search; a site that fails only moves it on. The state lives in
 * one shared service object, whose _warned flag makes later checks return at once.
 */
#include "shell/time_check_service.h"

#include "log/log.h"
#include "platform/clock.h"
#include "platform/network.h"
#include "ui/dialog_service.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <memory>
#include <stdexcept>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"TimeCheckService", message);
}

// A failure of one site: the reason is logged and the next site is asked.
class SiteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Gives 1 to 12, or 0 for an unknown name. No QDate has month 0, so makeDate then rejects the
// whole date.
int monthNumber(QStringView name)
{
    static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return 0;
}

// Needs exactly three fields of two characters: "08:49:37" passes, "8:49:37" does not. The leap
// second "23:59:60" is read as 23:59:59, since QTime has no second 60.
std::optional<QTime> parseClock(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        if (parts[i].size() != 2)
            return std::nullopt;
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // 60 is a leap second; the clock check does not need that precision.
    const QTime time(values[0], values[1], values[2] == 60 ? 59 : values[2]);
    // Catches numbers that parse but are out of range, such as "24:00:00".
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> makeDate(int year, QStringView month, QStringView day, QStringView clock)
{
    bool ok = false;
    const int dayNumber = day.toInt(&ok);
    // One digit is allowed as well as two, because asctime writes the sixth as "6" and the other
    // forms as "06".
    if (!ok || day.size() > 2)
        return std::nullopt;
    const QDate date(year, monthNumber(month), dayNumber);
    const std::optional<QTime> time = parseClock(clock);
    if (!date.isValid() || !time)
        return std::nullopt;
    // Fixed to UTC, so that toMSecsSinceEpoch gives the same instant whatever the computer's time
    // zone.
    return QDateTime(date, *time, Qt::UTC);
}

bool isZone(QStringView text)
{
    return text == u"GMT" || text == u"UTC";
}

}  // namespace

TimeCheckService::TimeCheckService()
    : _sites(defaultSites())
{
}

void TimeCheckService::reset()
{
    _sites = defaultSites();
    _timeout = kRequestTimeout;
    _warned = false;
}

TimeCheckService& TimeCheckService::instance()
{
    static auto* service = new TimeCheckService();  // never freed
    return *service;
}

QStringList TimeCheckService::defaultSites()
{
    return {QStringLiteral("https://www.baidu.com"), QStringLiteral("https://www.cloudflare.com"),
            QStringLiteral("https://www.apple.com")};
}

qint64 TimeCheckService::offsetSeconds(qint64 sentMs, qint64 receivedMs, qint64 serverMs)
{
    // Assumes the server wrote its date about halfway through the exchange. Sent at 200000,
    // received at 200600, server at 100000: half is 300, and (200300 - 100000) / 1000 gives 100 s
    // ahead.
    const qint64 halfRequest = (receivedMs - sentMs) / 2;
    // Integer division truncates toward zero: -0.9 s counts as 0 s.
    return (sentMs + halfRequest - serverMs) / 1000;
}

std::optional<QDateTime> TimeCheckService::parseHttpDate(const QString& text)
{
    // Skipping empty parts matters for asctime, which pads a one-digit day with a second space;
    // the word count then stays 5 and tells the forms apart. The weekday is not compared with the
    // date.
    const QList<QStringView> words = QStringView(text).trimmed().split(u' ', Qt::SkipEmptyParts);
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (words.size() == 6 && words[0].endsWith(u',') && isZone(words[5])) {
        bool ok = false;
        const int year = words[3].toInt(&ok);
        if (!ok || words[3].size() != 4)
            return std::nullopt;
        return makeDate(year, words[2], words[1], words[4]);
    }
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
    if (words.size() == 4 && words[0].endsWith(u',') && isZone(words[3])) {
        const QList<QStringView> parts = words[1].split(u'-');
        if (parts.size() != 3 || parts[2].size() != 2)
            return std::nullopt;
        bool ok = false;
        const int shortYear = parts[2].toInt(&ok);
        if (!ok)
            return std::nullopt;
        // A two-digit year that would lie more than 50 years ahead means the past century.
        const int year = shortYear < 70 ? 2000 + shortYear : 1900 + shortYear;
        return makeDate(year, parts[1], parts[0], words[2]);
    }
    // asctime: "Sun Nov  6 08:49:37 1994"
    if (words.size() == 5) {
        bool ok = false;
        const int year = words[4].toInt(&ok);
        if (!ok || words[4].size() != 4)
            return std::nullopt;
        // This form names no zone; makeDate takes it as UTC, as HTTP defines.
        return makeDate(year, words[1], words[2], words[3]);
    }
    return std::nullopt;
}

QString TimeCheckService::skewMessage(qint64 offset)
{
    const QString direction = offset > 0 ? QStringLiteral("快") : QStringLiteral("慢");
    const qint64 magnitude = offset < 0 ? -offset : offset;
    // Rounds up to whole minutes: 90 s gives (90 + 59) / 60 = 2, 120 s also gives 2, and 121 s
    // gives 3.
    const qint64 minutes = (magnitude + 59) / 60;
    return QStringLiteral("检测到您的电脑时间比标准时间") + direction + QStringLiteral("了约 ") + QString::number(minutes)
        + QStringLiteral(" 分钟。");
}

QCoro::Task<std::optional<qint64>> TimeCheckService::getClockOffset()
{
    try {
        // Copies, because the coroutine is suspended inside the loop and setSites,
        // setRequestTimeout or reset may run meanwhile; the iteration must not see its list
        // change.
        const QStringList sites = _sites;
        const std::chrono::milliseconds timeout = _timeout;
        for (const QString& site : sites) {
            try {
                const qint64 sent = Clock::instance().nowMs();
                QNetworkRequest request{QUrl(site)};
                // A reply from a cache would carry the date of an earlier request and show a false
                // offset.
                request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
                QNetworkReply* reply = networkManager().head(request);
                // Releases the reply on each way out of the block: continue, throw or co_return.
                // It uses deleteLater because the coroutine may be resumed from the reply's own
                // finished signal, where deleting it directly would crash.
                std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply,
                                                                               [](QNetworkReply* r) { r->deleteLater(); });
                // The limit lives with the reply: the abort finishes it at once.
                auto timedOut = std::make_shared<bool>(false);
                // With the reply as context the timer is dropped when the reply is destroyed, so
                // the raw pointer stays valid. The flag is shared because the reply, and with it
                // the timer, can outlive this round of the loop.
                QTimer::singleShot(timeout, reply, [reply, timedOut] {
                    *timedOut = true;
                    // The flag is set first, since abort emits finished and may resume the
                    // coroutine before it returns.
                    reply->abort();
                });
                if (!reply->isFinished())
                    co_await qCoro(reply).waitForFinished();
                // Read before the reply is examined, so that parsing does not count as travel
                // time.
                const qint64 received = Clock::instance().nowMs();

                // Tested before the status, so that an aborted request is logged as a timeout and
                // not as a cancelled operation.
                if (*timedOut)
                    throw SiteError("TimeoutException after " + std::to_string(timeout.count()) + " ms");
                // Any HTTP status will do, even 404 or 500, because an error page carries a Date
                // header too. No status means that no HTTP response arrived, for example after a
                // failed name lookup.
                if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                    throw SiteError(reply->errorString().toStdString());
                const QByteArray date = reply->rawHeader("date");  // header names match in any case
                if (date.isEmpty())
                    continue;  // a site without a Date header counts as not answering, silently
                const std::optional<QDateTime> serverTime = parseHttpDate(QString::fromLatin1(date));
                if (!serverTime)
                    throw SiteError("Invalid HTTP date: " + date.toStdString());

                const qint64 offset = offsetSeconds(sent, received, serverTime->toMSecsSinceEpoch());
                log(QStringLiteral("服务器: ") + site + QStringLiteral(", 本地时间偏差: ") + QString::number(offset)
                    + QStringLiteral("秒"));
                co_return offset;
            } catch (const SiteError& error) {
                // Only SiteError leads on to the next site; another exception goes to the outer
                // handler and ends the search.
                log(QStringLiteral("检测失败 (") + site + QStringLiteral("): ") + QString::fromUtf8(error.what()));
            }
        }
        log(QStringLiteral("所有服务器检测失败"));
    } catch (const std::exception& error) {
        log(QStringLiteral("时间检测异常: ") + QString::fromUtf8(error.what()));
    }
    // Reached when no site gave a date and after an unexpected exception; the caller cannot tell
    // the two apart.
    co_return std::nullopt;
}

QCoro::Task<> TimeCheckService::checkAndWarn(QObject* context)
{
    // Becomes null if the page is destroyed while the sites are being asked; a raw pointer would
    // dangle by then.
    const QPointer<QObject> page(context);
    try {
        if (_warned)
            co_return;
        const std::optional<qint64> offset = co_await getClockOffset();
        // _warned stays unset here and below the threshold, so a later call measures again.
        if (!offset)
            co_return;
        // Compares the size in either direction: 90 and -90 warn, 89 and -89 do not.
        if ((*offset < 0 ? -*offset : *offset) < kWarnThresholdSeconds)
            co_return;
        _warned = true;
        if (!page)
            co_return;  // the page is gone: no dialog, and none later either

        DialogRequest request;
        request.content = QUrl(dialogUrl);
        request.dismissible = false;
        request.properties = {{QStringLiteral("message"), skewMessage(*offset)}};
        DialogService::instance().open(std::move(request));  // not awaited: "我知道了" closes it
    } catch (const std::exception& error) {
        log(QStringLiteral("时间检测异常: ") + QString::fromUtf8(error.what()));
    }
}

}  // namespace app
