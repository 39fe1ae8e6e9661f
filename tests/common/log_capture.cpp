/*
 * Replaces the process's log function with one that records and forwards each message, then
 * restores the previous one. Nested captures must end in reverse order.
 */
#include "log_capture.h"

namespace app::test {

LogCapture::LogCapture()
{
    previous = setLogFunction([this](const std::optional<QString>& message, std::optional<int> wrapWidth) {
        // A message without a value is recorded as an empty line.
        captured << message.value_or(QString());
        defaultLogFunction()(message, wrapWidth);
    });
}

LogCapture::~LogCapture()
{
    setLogFunction(previous);
}

bool LogCapture::contains(const QString& fragment) const
{
    return count(fragment) > 0;
}

int LogCapture::count(const QString& fragment) const
{
    int n = 0;
    for (const QString& line : captured)
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

}  // namespace app::test
