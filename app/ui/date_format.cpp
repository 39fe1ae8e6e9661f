/*
 * Writes a time in the local zone as plain numbers, so the result does not follow the locale's
 * date format.
 */
#include "ui/date_format.h"

#include <QDateTime>

namespace app {

QString formatUnixDate(qint64 seconds, bool withTime)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    const QDate date = local.date();
    // Month and day are padded to two digits: 5 March ends in "03-05".
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(date.year())
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'));
    if (withTime) {
        const QTime time = local.time();
        text += QStringLiteral(" %1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace app
