#include "platform/process_uptime.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace app {

qint64 processUptimeMs()
{
#ifdef Q_OS_LINUX
    // The start time is field 22 of /proc/self/stat, in clock ticks since boot; the name in field 2 may
    // hold blanks, so the fields are counted from its closing parenthesis.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray statText = stat.readAll();
    const qsizetype nameEnd = statText.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = statText.mid(nameEnd + 2).split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    if (fields.size() <= kStartTimeAfterName)
        return -1;
    bool ok = false;
    const double startTicks = fields.at(kStartTimeAfterName).toDouble(&ok);
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0 || upSeconds <= 0)
        return -1;
    return qint64((upSeconds - startTicks / double(ticksPerSecond)) * 1000.0);
#else
    return -1;
#endif
}

}  // namespace app
