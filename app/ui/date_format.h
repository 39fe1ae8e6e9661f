#pragma once

#include <QString>

namespace app {

// A Unix time (seconds) as a local date "yyyy-MM-dd", followed by " HH:mm" when withTime is set.
QString formatUnixDate(qint64 seconds, bool withTime = true);

}  // namespace app
