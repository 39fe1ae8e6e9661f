#pragma once

#include <QString>

#include <functional>

namespace app {

// The platform layer lies below logging, so its few failure lines go through this sink. The module
// start-up points it at the log; until then the lines go to standard error as "[<tag>] <message>".
using PlatformLogSink = std::function<void(QStringView tag, const QString& message)>;

void setPlatformLogSink(PlatformLogSink sink);
void platformLog(QStringView tag, const QString& message);

}  // namespace app
