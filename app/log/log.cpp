#include "log/log.h"

#include "log/log_hold.h"

#include "log/qt_message_log.h"
#include "log/redaction.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace app {
namespace {

constexpr qsizetype kMaxLineChars = 16384;
// What one LogLines keeps in all, in characters: far more than any work logs in practice.
constexpr qsizetype kMaxHeldChars = 4 * 1024 * 1024;

// The lines of this thread's innermost LogHold; null when the thread writes its lines.
thread_local LogLines* heldLines = nullptr;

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
    if (heldLines) {
        heldLines->keep(message, wrapWidth);
        return;
    }
    if (!message) {
        currentFunction()(message, wrapWidth);
        return;
    }
    // Every line passes the one e-mail masking, no line carries a data: URL's payload, and no line
    // grows without bound.
    QString line = redaction::maskDataUrls(*message);
    if (line.size() > kMaxLineChars)
        line = line.left(kMaxLineChars) + QStringLiteral("...(已截断)");
    currentFunction()(redaction::maskEmails(line), wrapWidth);
}

void LogLines::keep(const std::optional<QString>& message, std::optional<int> wrapWidth)
{
    // One character past the cut, so that appLog still cuts the line and marks it when it is written.
    const qsizetype length = message ? std::min(message->size(), kMaxLineChars + 1) : 0;
    if (_chars + length > kMaxHeldChars) {
        ++_dropped;
        return;
    }
    _chars += length;
    _lines.push_back(Line{message ? std::optional<QString>(message->left(length)) : std::nullopt, wrapWidth});
}

void LogLines::write() const
{
    for (const Line& line : _lines)
        appLog(line.message, line.wrapWidth);
    if (_dropped > 0)
        appLog(QStringLiteral("[Log] 另有 %1 行日志过多，未写出").arg(_dropped));
}

LogHold::LogHold(LogLines& lines)
    : _previous(heldLines)
{
    heldLines = &lines;
}

LogHold::~LogHold()
{
    heldLines = _previous;
}

namespace {

QString messageTypeText(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("调试");
    case QtInfoMsg: return QStringLiteral("信息");
    case QtWarningMsg: return QStringLiteral("警告");
    case QtCriticalMsg: return QStringLiteral("严重");
    case QtFatalMsg: return QStringLiteral("致命");
    }
    return QStringLiteral("消息");
}

void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message raised while one is being written (by the log file itself) is dropped.
    thread_local bool writing = false;
    if (writing)
        return;
    QString line = messageTypeText(type);
    const QLatin1String category(context.category ? context.category : "default");
    if (category != QLatin1String("default") && category != QLatin1String("qml") && category != QLatin1String("js"))
        line += QStringLiteral(" (") + category + QLatin1Char(')');
    line += QStringLiteral(": ") + message;
    QCoreApplication* application = QCoreApplication::instance();
    if (type == QtFatalMsg || !application || QThread::currentThread() == application->thread()) {
        writing = true;
        logLine(u"Qt", line);
        writing = false;
        return;
    }
    // Qt's worker threads (the picture loader) report too: their lines are written on the main thread,
    // which owns the log.
    QMetaObject::invokeMethod(application, [line] { logLine(u"Qt", line); }, Qt::QueuedConnection);
}

}  // namespace

QtMessageHandler installQtMessageHandler()
{
    return qInstallMessageHandler(handleQtMessage);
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
