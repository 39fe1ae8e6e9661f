/*
 * Relays each core warning passed to add() to whatever is connected to the warning signal.
 */
#include "proxy/core_warning_stream.h"

namespace app {

CoreWarningStream& CoreWarningStream::instance()
{
    static CoreWarningStream* stream = new CoreWarningStream();
    return *stream;
}

void CoreWarningStream::add(const CoreWarning& value)
{
    emit warning(value);
}

}  // namespace app
