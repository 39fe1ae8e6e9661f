#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace app {

// The one process-wide log function. Every component writes its diagnostics through it as
// "[<ClassName>] <message>". By default it prints to standard output; LogService replaces it
// when file logging is on.
using LogFunction = std::function<void(const std::optional<QString>& message, std::optional<int> wrapWidth)>;

void appLog(const std::optional<QString>& message, std::optional<int> wrapWidth = std::nullopt);

// "[<tag>] <message>": the usual form of a line.
void logLine(QStringView tag, const QString& message);

// Replaces the process-wide function; returns the previous one. Tests use it to capture lines.
LogFunction setLogFunction(LogFunction function);
LogFunction defaultLogFunction();

// Word-wraps each "\n"-separated line of text to the given width.
QString wrapText(const QString& text, int width);

}  // namespace app
