#pragma once

#include "log/log.h"

#include <QStringList>

namespace app::test {

// Collects every log line while it lives (and still prints them, for failing tests).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return captured; }
    bool contains(const QString& fragment) const;
    int count(const QString& fragment) const;
    QString joined() const { return captured.join(QLatin1Char('\n')); }
    void clear() { captured.clear(); }

private:
    QStringList captured;
    LogFunction previous;
};

}  // namespace app::test
