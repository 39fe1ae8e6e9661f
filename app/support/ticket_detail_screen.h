#pragma once

#include "support/ticket_list_model.h"
#include "support/ticket_records.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The page "工单详情": one ticket as a conversation, replying to it and closing it, on either panel
// family. The list gives the ticket's id.
class TicketDetailScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TicketDetailScreenModel)
    Q_PROPERTY(qint64 ticketId READ ticketId WRITE setTicketId NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSending READ isSending NOTIFY changed)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    // The subject, or "工单详情" while there is no ticket.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "#<id> · <status>" while there is a ticket, else "".
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // A ticket is shown and it is closed: no reply bar, no "关闭" button.
    Q_PROPERTY(bool isClosed READ isClosed NOTIFY changed)
    // The header's "关闭" button is offered.
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    Q_PROPERTY(QString replyText READ replyText WRITE setReplyText NOTIFY replyTextChanged)
    Q_PROPERTY(TicketMessageModel* messages READ messages CONSTANT)
    // The theme's "delayTimeout" colour of the "关闭" button.
    Q_PROPERTY(QColor closeColor READ closeColor CONSTANT)

public:
    explicit TicketDetailScreen(QObject* parent = nullptr);

    qint64 ticketId() const { return _ticketId; }
    void setTicketId(qint64 id);
    bool isLoading() const { return _isLoading; }
    bool isSending() const { return _isSending; }
    bool hasTicket() const { return _ticket.has_value(); }
    QString title() const;
    QString subtitle() const;
    bool isClosed() const { return _ticket && _ticket->isClosed(); }
    bool canClose() const { return _ticket && !_ticket->isClosed(); }
    QString replyText() const { return _replyText; }
    void setReplyText(const QString& text);
    TicketMessageModel* messages() { return &_messages; }
    static QColor closeColor();
    const std::optional<TicketDetail>& ticket() const { return _ticket; }

    // The view calls it when the page is created: the first load, once.
    Q_INVOKABLE void start();
    // The send button; ignored while a reply is being sent.
    Q_INVOKABLE void startReply();
    // The header's "关闭" button.
    Q_INVOKABLE void startClose();

    QCoro::Task<> load();
    QCoro::Task<> reply();
    QCoro::Task<> close();

signals:
    void changed();
    void replyTextChanged();
    // A freshly loaded ticket is shown: the view scrolls its messages to the end.
    void scrollToEndRequested();

private:
    qint64 _ticketId = 0;
    std::optional<TicketDetail> _ticket;
    bool _isLoading = true;
    bool _isSending = false;
    bool _started = false;
    QString _replyText;
    TicketMessageModel _messages;
};

}  // namespace app
