#pragma once

#include <QtGlobal>

namespace app {

// Milliseconds since this process was started by the system (to a few milliseconds), or -1 when the
// system does not say.
qint64 processUptimeMs();

}  // namespace app
