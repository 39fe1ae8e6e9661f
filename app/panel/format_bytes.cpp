/*
 * Scales a byte count by 1024 into a short text with a unit: 1536 gives "1.50 KB" and 2048 gives
 * "2 KB".
 */
#include "panel/format_bytes.h"

#include <cmath>

namespace app {

QString formatBytes(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Index 5 is the last unit, so larger counts stay in PB.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const QString number = value == std::floor(value) ? QString::number(static_cast<qint64>(value))
                                                      : QString::number(value, 'f', 2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}  // namespace app
