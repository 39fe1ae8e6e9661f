#pragma once

#include "support/ticket_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// The page "我的工单": the signed-in user's tickets on the panel (V2Board-style or SSPanel Metron),
// opening one, and the button that creates a new one.
class TicketListScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TicketListScreenModel)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(TicketListModel* tickets READ tickets CONSTANT)

public:
    explicit TicketListScreen(QObject* parent = nullptr);

    bool isLoading() const { return _isLoading; }
    bool isEmpty() const { return _tickets.count() == 0; }
    TicketListModel* tickets() { return &_tickets; }

    // The view calls it when the page is created: the first load, once.
    Q_INVOKABLE void start();
    // The header's refresh button and pull-to-refresh; ignored while a load runs.
    Q_INVOKABLE void refresh();
    // A tap on a card: the ticket's detail page; the list loads again when it closes.
    Q_INVOKABLE void openTicket(qint64 id);
    // The create button.
    Q_INVOKABLE void createTicket();

    QCoro::Task<> load();
    QCoro::Task<> showTicket(qint64 id);
    QCoro::Task<> create();

signals:
    void changed();

private:
    TicketListModel _tickets;
    bool _isLoading = true;
    bool _started = false;
};

}  // namespace app
