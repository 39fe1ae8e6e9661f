#pragma once

#include <QString>

namespace app {

// A byte count for people: "0 B" below 1; else divided by 1024 while at least 1024 (at most five
// times), without decimals when whole and with two otherwise, then the unit B, KB, MB, GB, TB or PB.
QString formatBytes(qint64 bytes);

}  // namespace app
