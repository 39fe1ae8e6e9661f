/*
 * Runs one ticket's conversation page as coroutines: load fetches the ticket, reply sends a
 * message and then loads again, and close asks for confirmation, sends the request and leaves the
 * page. Either panel's answer is converted to one TicketDetail, so the getters need not know which
 * panel is in use. The start methods do not wait for the coroutines, so each coroutine holds a
 * QPointer to the page and tests it after a wait before it touches members. The ticket id has to
 * be set before start, because setting it does not load anything.
 */
#include "support/ticket_detail_screen.h"

#include "config/app_config_service.h"
#include "panel/api_registry.h"
#include "panel/sspanel_metron_ticket_api.h"
#include "state/vemra_theme.h"
#include "support/ticket_request.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

}  // namespace

TicketDetailScreen::TicketDetailScreen(QObject* parent)
    : QObject(parent)
{
}

void TicketDetailScreen::setTicketId(qint64 id)
{
    if (_ticketId == id)
        return;
    _ticketId = id;
    emit changed();
}

QColor TicketDetailScreen::closeColor()
{
    return VemraTheme::role(QStringLiteral("delayTimeout"));
}

QString TicketDetailScreen::title() const
{
    if (!_ticket)
        return QStringLiteral("工单详情");
    // A loaded ticket without a subject gives an empty title, not the placeholder.
    return _ticket->subject.value_or(QString());
}

QString TicketDetailScreen::subtitle() const
{
    if (!_ticket)
        return {};
    // Id 42 with status 1 gives "#42 · 已关闭".
    return QStringLiteral("#%1 · %2").arg(_ticket->id).arg(TicketText::statusText(_ticket->status));
}

void TicketDetailScreen::setReplyText(const QString& text)
{
    if (_replyText == text)
        return;
    _replyText = text;
    emit replyTextChanged();
}

void TicketDetailScreen::start()
{
    if (_started)
        return;
    _started = true;
    load();  // runs on its own; it checks that the page still exists after the wait
}

void TicketDetailScreen::startReply()
{
    if (_isSending)
        return;
    reply();  // runs on its own
}

void TicketDetailScreen::startClose()
{
    close();  // runs on its own
}

QCoro::Task<> TicketDetailScreen::load()
{
    QPointer<TicketDetailScreen> self(this);
    _isLoading = true;
    emit changed();
    // Stays empty after a refused request, missing data or an exception, so one test below covers
    // all three.
    std::optional<TicketDetail> loaded;
    try {
        if (AppConfigService::instance().isSSPanelMetron()) {
            // The temporary API object lives until the end of the full expression, so it outlasts
            // the co_await.
            const SSPanelResult<SSPanelTicketDetail> result = co_await SSPanelMetronTicketApi().getDetail(_ticketId);
            if (result.success && result.data)
                loaded = TicketDetail::fromSSPanel(*result.data);
        } else {
            const ApiResult<PanelTicketDetail> result =
                co_await ApiRegistry::instance().ticketApi().getDetail(_ticketId);
            if (result.success && result.data)
                loaded = TicketDetail::fromPanel(*result.data);
        }
    } catch (const std::exception&) {
        loaded.reset();
    }
    if (!self)
        co_return;
    // A failed load keeps the earlier ticket and messages, so a conversation already on the page
    // stays readable.
    if (!loaded) {
        ToastService::instance().show(kNetworkProblem);
        _isLoading = false;
        emit changed();
        co_return;
    }
    // The messages are handed over before the ticket is moved from, and before changed tells the
    // view that a ticket is there.
    _messages.setMessages(loaded->messages);
    _ticket = std::move(loaded);
    _isLoading = false;
    emit changed();
    emit scrollToEndRequested();
}

QCoro::Task<> TicketDetailScreen::reply()
{
    // Text and id are copied before the wait, since both members can change while the request
    // runs.
    const QString text = _replyText.trimmed();
    if (text.isEmpty()) {
        ToastService::instance().show(QStringLiteral("请输入回复内容"));
        co_return;
    }
    QPointer<TicketDetailScreen> self(this);
    const qint64 id = _ticketId;
    // Set before the first wait, so a second tap on send already finds it true in startReply.
    _isSending = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // The lambdas may capture by reference because id and text live in this coroutine's frame,
        // which lasts across the co_await.
        const TicketRequestOutcome outcome =
            co_await sendTicketRequest([&](SSPanelMetronTicketApi& api) { return api.reply(id, text); },
                                       [&](TicketApi& api) { return api.reply(id, text); });
        if (self) {
            if (outcome.success) {
                // The input is cleared only after success, so a refused reply keeps its text for
                // another try.
                setReplyText(QString());
                ToastService::instance().show(QStringLiteral("回复成功"));
                // _isSending stays true during this reload, so the next reply has to wait for the
                // new conversation.
                co_await load();
            } else {
                ToastService::instance().show(outcome.messageOr(QStringLiteral("回复失败")));
            }
        }
    } catch (...) {
        // The exception is kept and thrown again at the end, so that _isSending is reset on this
        // path too.
        failure = std::current_exception();
    }
    // Tested again because load is a further wait in which the page can go away.
    if (self) {
        _isSending = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> TicketDetailScreen::close()
{
    QPointer<TicketDetailScreen> self(this);
    // Read before the dialog opens, so the ticket that gets closed is the one the question was
    // about.
    const qint64 id = _ticketId;
    const bool confirmed = co_await DialogService::instance().confirm(
        QStringLiteral("确认关闭"), QStringLiteral("关闭后将无法继续回复，确定关闭此工单吗？"));
    if (!confirmed || !self)
        co_return;
    const TicketRequestOutcome outcome =
        co_await sendTicketRequest([id](SSPanelMetronTicketApi& api) { return api.close(id); },
                                   [id](TicketApi& api) { return api.close(id); });
    if (!self)
        co_return;
    if (outcome.success) {
        ToastService::instance().show(QStringLiteral("工单已关闭"));
        NavigationService::instance().pop();
    } else {
        ToastService::instance().show(outcome.messageOr(QStringLiteral("关闭失败")));
    }
}

}  // namespace app
