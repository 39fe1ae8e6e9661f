/*
 * Passes each line to the installed sink, or to standard error while none is set.
 */
#include "platform/platform_log.h"

#include <cstdio>

namespace app {
namespace {

PlatformLogSink& sink()
{
    static PlatformLogSink current;
    return current;
}

}  // namespace

void setPlatformLogSink(PlatformLogSink newSink)
{
    sink() = std::move(newSink);
}

void platformLog(QStringView tag, const QString& message)
{
    if (const PlatformLogSink& current = sink()) {
        current(tag, message);
        return;
    }
    // Named, not a temporary, because constData() must stay valid until fprintf has run.
    const QByteArray line = (QLatin1Char('[') + tag.toString() + QStringLiteral("] ") + message).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace app
