#include "log/log.h"

#include <QStringList>

#include <cstdio>

namespace app {
namespace {

void printToStdout(const std::optional<QString>& message, std::optional<int> wrapWidth)
{
    QString text = message.value_or(QString());
    if (wrapWidth && *wrapWidth > 0)
        text = wrapText(text, *wrapWidth);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

LogFunction& currentFunction()
{
    static LogFunction function = printToStdout;
    return function;
}

}  // namespace

void appLog(const std::optional<QString>& message, std::optional<int> wrapWidth)
{
    currentFunction()(message, wrapWidth);
}

void logLine(QStringView tag, const QString& message)
{
    appLog(QLatin1Char('[') + tag.toString() + QLatin1String("] ") + message);
}

LogFunction setLogFunction(LogFunction function)
{
    LogFunction previous = std::move(currentFunction());
    currentFunction() = function ? std::move(function) : LogFunction(printToStdout);
    return previous;
}

LogFunction defaultLogFunction()
{
    return printToStdout;
}

QString wrapText(const QString& text, int width)
{
    QStringList out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.size() <= width) {
            out << line;
            continue;
        }
        QString current;
        const QStringList words = line.split(QLatin1Char(' '));
        for (const QString& word : words) {
            if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
                out << current;
                current.clear();
            }
            current += current.isEmpty() ? word : QLatin1Char(' ') + word;
        }
        out << current;
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace app
