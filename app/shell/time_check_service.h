#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace app {

// Estimates how far the local clock is off from the Date header of three well-known web sites and,
// when it is 90 s or more, warns the user once per process that some nodes may not connect.
class TimeCheckService {
public:
    static constexpr qint64 kWarnThresholdSeconds = 90;
    static constexpr std::chrono::milliseconds kRequestTimeout{5000};
    static inline const QString dialogUrl = QStringLiteral("qrc:/Pendrix/Shell/ClockWarningDialog.qml");

    static TimeCheckService& instance();

    TimeCheckService(const TimeCheckService&) = delete;
    TimeCheckService& operator=(const TimeCheckService&) = delete;

    // A search engine, a content-delivery network and a computer maker, asked in this order.
    static QStringList defaultSites();
    // Tests point the check at servers of their own and shorten the wait for each.
    void setSites(QStringList sites) { _sites = std::move(sites); }
    QStringList sites() const { return _sites; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { _timeout = timeout; }

    // Shows the clock dialog over the given page when the offset is large; nothing when the page is
    // gone by then. Never throws.
    QCoro::Task<> checkAndWarn(QObject* context);
    // The local clock's offset in whole seconds (positive: ahead), from the first site that answers
    // with a usable Date header; nothing when none does.
    QCoro::Task<std::optional<qint64>> getClockOffset();

    bool warned() const { return _warned; }
    // Back to the default sites and wait, with no warning shown yet (tests).
    void reset();

    // The offset from the local times before and after the request and the server's date, all in
    // milliseconds since the epoch: the midpoint of the request minus the date, truncated to seconds.
    static qint64 offsetSeconds(qint64 sentMs, qint64 receivedMs, qint64 serverMs);
    // An HTTP date (IMF-fixdate, RFC 850 or asctime) as a time in UTC.
    static std::optional<QDateTime> parseHttpDate(const QString& text);
    // The first line of the dialog for an offset ("检测到您的电脑时间比标准时间快了约 2 分钟。").
    static QString skewMessage(qint64 offsetSeconds);

private:
    TimeCheckService();

    QStringList _sites;
    std::chrono::milliseconds _timeout = kRequestTimeout;
    bool _warned = false;
};

}  // namespace app
