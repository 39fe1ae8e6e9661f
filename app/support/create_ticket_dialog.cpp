/*
 * Holds the input for a new ticket and sends it to the panel. The setters share one change signal
 * and emit it only when a value really changes. startSubmit() is the guarded way into submit(), a
 * coroutine that checks the trimmed texts, raises the submitting flag, awaits the request and
 * lowers the flag again if the object still exists.
 */
#include "support/create_ticket_dialog.h"

#include "config/app_config_service.h"
#include "support/ticket_request.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QColor>
#include <QPointer>

#include <exception>

namespace app {

CreateTicketDialog::CreateTicketDialog(QObject* parent)
    : QObject(parent)
{
}

void CreateTicketDialog::setSubject(const QString& subject)
{
    if (_subject == subject)
        return;
    _subject = subject;
    emit changed();
}

void CreateTicketDialog::setMessage(const QString& message)
{
    if (_message == message)
        return;
    _message = message;
    emit changed();
}

void CreateTicketDialog::setLevel(int level)
{
    // An out-of-range level is ignored, not clamped: 3 keeps the current level and emits nothing.
    if (level < 0 || level > 2 || level == _level)
        return;
    _level = level;
    emit changed();
}

bool CreateTicketDialog::showsLevel() const
{
    return !AppConfigService::instance().isSSPanelMetron();
}

QString CreateTicketDialog::levelLabel(int level)
{
    switch (level) {
    case 0: return QStringLiteral("低");
    case 2: return QStringLiteral("高");
    // Takes 1 and also any number outside 0 to 2; levelColor() falls back the same way.
    default: return QStringLiteral("中");
    }
}

QColor CreateTicketDialog::levelColor(int level)
{
    switch (level) {
    case 0: return QColor(0x6B, 0x72, 0x80);
    case 2: return QColor(0xEF, 0x44, 0x44);
    default: return QColor(0xF5, 0x9E, 0x0B);
    }
}

void CreateTicketDialog::startSubmit()
{
    if (_isSubmitting)
        return;
    submit();  // runs on its own; it checks that the page still exists after the wait
}

QCoro::Task<> CreateTicketDialog::submit()
{
    const QString subject = _subject.trimmed();
    const QString message = _message.trimmed();
    if (subject.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请输入工单主题"));
        co_return;
    }
    if (message.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请输入问题描述"));
        co_return;
    }
    // The object may be destroyed during the wait, which turns this pointer null. The texts and
    // the level live in the coroutine frame, so the lambdas' references stay valid.
    QPointer<CreateTicketDialog> self(this);
    _isSubmitting = true;
    emit changed();
    std::exception_ptr failure;
    try {
        const int level = _level;
        const TicketRequestOutcome outcome = co_await sendTicketRequest(
            [&](SSPanelMetronTicketApi& api) { return api.create(subject, message); },
            [&](TicketApi& api) { return api.create(subject, message, level); });
        // Once the object is gone, a late reply neither shows a toast nor navigates.
        if (self) {
            if (outcome.success) {
                ToastService::instance().show(QStringLiteral("工单创建成功"));
                NavigationService::instance().pop(true);
            } else {
                ToastService::instance().show(outcome.messageOr(QStringLiteral("创建失败")));
            }
        }
    } catch (...) {
        // Held back until the flag is lowered: leaving at once would keep _isSubmitting true, and
        // startSubmit() would ignore every later press.
        failure = std::current_exception();
    }
    if (self) {
        _isSubmitting = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace app
