/*
 * Fetches the account's traffic log from one of two panel APIs and turns it into totals, list rows
 * and chart data. start() and retry() run load(), startRefresh() runs refresh(), and both await
 * the API that isSSPanelMetron() picks. A good result goes to setRecords() or setUsageLogs(),
 * which replace the stored list and its row model together. The totals are summed from the stored
 * lists at each read, so changed() has to follow every replacement. A failed load() leaves a text
 * for the error view, while a failed refresh() keeps the data already shown.
 */
#include "traffic_stats_screen.h"

#include "config/app_config_service.h"
#include "panel/api_registry.h"
#include "panel/format_bytes.h"
#include "panel/sspanel_metron_user_api.h"
#include "state/vemra_theme.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

}  // namespace

TrafficStatsScreen::TrafficStatsScreen(QObject* parent)
    : QObject(parent)
{
}

bool TrafficStatsScreen::isSSPanelMetron() const
{
    return AppConfigService::instance().isSSPanelMetron();
}

bool TrafficStatsScreen::isEmpty() const
{
    // Looks at the list of the current panel kind alone; rows held for the other kind do not
    // count.
    return isSSPanelMetron() ? _usageLogs.isEmpty() : _records.isEmpty();
}

QString TrafficStatsScreen::uploadTotal() const
{
    // Sums raw bytes and formats once at the end, so the rounding of single days does not add up.
    qint64 sum = 0;
    for (const TrafficLogRecord& record : _records)
        sum += record.u;
    return formatBytes(sum);
}

QString TrafficStatsScreen::downloadTotal() const
{
    qint64 sum = 0;
    for (const TrafficLogRecord& record : _records)
        sum += record.d;
    return formatBytes(sum);
}

QString TrafficStatsScreen::grandTotal() const
{
    qint64 sum = 0;
    for (const TrafficLogRecord& record : _records)
        sum += record.u + record.d;
    return formatBytes(sum);
}

QString TrafficStatsScreen::chartTitle() const
{
    return QStringLiteral("本月 (%1天)").arg(_records.size());
}

QString TrafficStatsScreen::usageTotal() const
{
    // These logs carry their traffic as text, so each one is parsed first: "1.5 GB" and "512mb"
    // give 1610612736 + 536870912 = 2147483648 bytes. A text that cannot be read adds 0.
    qint64 sum = 0;
    for (const SSPanelTrafficLog& log : _usageLogs)
        sum += parseTrafficText(log.traffic);
    return formatBytes(sum);
}

QString TrafficStatsScreen::usageHeading() const
{
    return QStringLiteral("使用记录 (%1条)").arg(_usageLogs.size());
}

QColor TrafficStatsScreen::uploadColor() const
{
    return VemraTheme::decorPurple();
}

QColor TrafficStatsScreen::downloadColor() const
{
    return VemraTheme::primary();
}

QColor TrafficStatsScreen::totalColor() const
{
    return VemraTheme::role(QStringLiteral("delaySlow"));
}

QColor TrafficStatsScreen::darkSurfaceColor() const
{
    return VemraTheme::darkSurface();
}

void TrafficStatsScreen::start()
{
    if (_started)
        return;
    // Set before load(), which emits changed() before its first wait; a handler that called
    // start() again would otherwise begin a second load.
    _started = true;
    load();  // runs on its own; it checks that the page still exists after the wait
}

void TrafficStatsScreen::retry()
{
    // Goes past the _started guard on purpose of a repeat: load() clears the old error text and
    // shows the loading state again.
    load();
}

void TrafficStatsScreen::startRefresh()
{
    // _isLoading is true from construction, so a refresh is also ignored before the first load has
    // begun.
    if (_isLoading || _isRefreshing)
        return;
    refresh();
}

bool TrafficStatsScreen::touchGroup(int group)
{
    // Valid groups run from 0 to count() - 1. With three groups, touches on 1, 1, 2 and 3 give
    // true, false, true and false, and the last one leaves the stored group at 2.
    if (group < 0 || group >= _chart.count() || group == _lastTouchedGroup)
        return false;
    _lastTouchedGroup = group;
    return true;
}

QCoro::Task<> TrafficStatsScreen::load()
{
    // The page can be destroyed while the request is pending. The QPointer then turns null, so it
    // must be tested after each co_await before a member is touched.
    QPointer<TrafficStatsScreen> self(this);
    _isLoading = true;
    _errorText.reset();
    emit changed();
    try {
        if (isSSPanelMetron()) {
            const SSPanelResult<QList<SSPanelTrafficLog>> result = co_await SSPanelMetronUserApi().getTrafficLogs();
            if (!self)
                co_return;
            // Success needs both the flag and the data. The panel's own message is preferred, and
            // the fixed text stands in when there is none.
            if (!result.success || !result.data)
                _errorText = result.message.value_or(QStringLiteral("获取流量日志失败"));
            else
                setUsageLogs(*result.data);
        } else {
            const ApiResult<QList<TrafficLogRecord>> result = co_await ApiRegistry::instance().statApi().getTrafficLog();
            if (!self)
                co_return;
            if (!result.success || !result.data)
                _errorText = result.message.value_or(QStringLiteral("获取流量统计失败"));
            else
                setRecords(*result.data);
        }
    } catch (const std::exception&) {
        // The exception can also arrive after the page is gone, so the same test is needed here.
        if (!self)
            co_return;
        _errorText = kNetworkProblem;
    }
    // Success and failure both end here, so the view learns of the new data or error and the end
    // of loading from one signal.
    _isLoading = false;
    emit changed();
}

QCoro::Task<> TrafficStatsScreen::refresh()
{
    // refresh() is public and may be called without startRefresh(), so it guards itself against a
    // second run.
    if (_isRefreshing)
        co_return;
    QPointer<TrafficStatsScreen> self(this);
    _isRefreshing = true;
    emit changed();
    // Holds the exception until the flag is reset; letting it escape at once would leave
    // _isRefreshing true and block later refreshes.
    std::exception_ptr failure;
    try {
        if (isSSPanelMetron()) {
            const SSPanelResult<QList<SSPanelTrafficLog>> result = co_await SSPanelMetronUserApi().getTrafficLogs();
            if (self && result.success && result.data)
                setUsageLogs(*result.data);
        } else {
            const ApiResult<QList<TrafficLogRecord>> result = co_await ApiRegistry::instance().statApi().getTrafficLog();
            if (self && result.success && result.data)
                setRecords(*result.data);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _isRefreshing = false;
        emit changed();
    }
    // Passes the failure on to whoever awaits the task, even if the page no longer exists.
    if (failure)
        std::rethrow_exception(failure);
}

void TrafficStatsScreen::setRecords(QList<TrafficLogRecord> records)
{
    // Newest day first; the stable sort keeps records with the same recordAt in the order they
    // came.
    std::stable_sort(records.begin(), records.end(),
                     [](const TrafficLogRecord& a, const TrafficLogRecord& b) { return a.recordAt > b.recordAt; });
    _records = std::move(records);
    QList<QVariantMap> rows;
    for (const TrafficLogRecord& record : _records) {
        rows.append({{QStringLiteral("date"), dayBadge(record.recordAt)},
                     {QStringLiteral("upload"), formatBytes(record.u)},
                     {QStringLiteral("download"), formatBytes(record.d)},
                     {QStringLiteral("total"), QStringLiteral("总计: ") + formatBytes(record.u + record.d)}});
    }
    _days.setRows(std::move(rows));
    // The old index belongs to the replaced data, so the next touch counts as new even on the same
    // group.
    _lastTouchedGroup = -1;
    _chart.setRecords(_records);
}

void TrafficStatsScreen::setUsageLogs(QList<SSPanelTrafficLog> logs)
{
    // The logs keep the order they came in, and their traffic text is shown unchanged; parsing
    // serves the total alone.
    _usageLogs = std::move(logs);
    QList<QVariantMap> rows;
    for (const SSPanelTrafficLog& log : _usageLogs) {
        rows.append({{QStringLiteral("nodeName"), log.nodeName},
                     {QStringLiteral("time"), logTimeText(log.logTime)},
                     {QStringLiteral("traffic"), log.traffic}});
    }
    _usage.setRows(std::move(rows));
}

qint64 TrafficStatsScreen::parseTrafficText(const QString& text)
{
    // Finds the first number followed by a unit anywhere in the text, with or without a space
    // between them. The expression is static, so it is built once.
    static const QRegularExpression pattern(QStringLiteral("([\\d.]+)\\s*([KMGT]?B)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double number = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return 0;
    const QString unit = match.captured(2).toUpper();
    // Stays 1 for a plain "B"; the larger units are powers of 1024, so "0.5 KB" becomes 512.
    double factor = 1;
    if (unit == QLatin1String("KB"))
        factor = 1024.0;
    else if (unit == QLatin1String("MB"))
        factor = 1024.0 * 1024;
    else if (unit == QLatin1String("GB"))
        factor = 1024.0 * 1024 * 1024;
    else if (unit == QLatin1String("TB"))
        factor = 1024.0 * 1024 * 1024 * 1024;
    const double bytes = number * factor;
    // A number too long for the byte count (a hostile text) counts as nothing rather than overflowing.
    if (bytes >= 9.0e18)
        return 0;
    // The value is below 9.0e18 here and the qint64 maximum is about 9.22e18, so the rounded
    // result fits.
    return static_cast<qint64>(std::llround(bytes));
}

QString TrafficStatsScreen::dayBadge(qint64 seconds)
{
    // The day is taken in the device's time zone, so a record close to midnight UTC may show the
    // day before or after.
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date();
    return QStringLiteral("%1月%2日").arg(date.month()).arg(date.day());
}

QString TrafficStatsScreen::logTimeText(qint64 seconds)
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // Month and day have no leading zero, hours and minutes do, as in "3/5 08:07".
    return QStringLiteral("%1/%2 %3").arg(time.date().month()).arg(time.date().day()).arg(time.toString(QStringLiteral("HH:mm")));
}

}  // namespace app
