#pragma once

#include "log/log.h"

#include <QString>

#include <optional>
#include <vector>

namespace app {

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
