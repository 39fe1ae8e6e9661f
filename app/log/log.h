#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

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

// Lines that work on a worker thread gives to appLog, kept to be written later: the log function
// belongs to the GUI thread (it is replaced, and it writes files, without locks). Each line is kept
// cut as appLog would cut it, and all of them together within a bound; past it the rest are counted.
class LogLines
{
public:
    // Writes the lines through appLog, in the order they came, then a line with the number of those
    // left out, if any. Call it on the GUI thread.
    void write() const;

    bool empty() const { return _lines.empty() && _dropped == 0; }

private:
    friend void appLog(const std::optional<QString>&, std::optional<int>);
    void keep(const std::optional<QString>& message, std::optional<int> wrapWidth);

    struct Line
    {
        std::optional<QString> message;
        std::optional<int> wrapWidth;
    };
    std::vector<Line> _lines;
    qsizetype _chars = 0;
    qsizetype _dropped = 0;
};

// While it lives, appLog on the thread that made it keeps its lines in the given LogLines instead of
// writing them. Holds nest: the innermost one keeps the lines.
class LogHold
{
public:
    explicit LogHold(LogLines& lines);
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;

private:
    LogLines* _previous;
};

}  // namespace app
