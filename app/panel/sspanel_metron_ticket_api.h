#pragma once

#include "panel/sspanel_metron_base_api.h"
#include "panel/sspanel_ticket.h"

namespace app {

// Support tickets of an SSPanel Metron panel: the ticket table, creating, reading one ticket (from
// JSON, or from its web page when the panel answers with HTML), replying and closing.
class SSPanelMetronTicketApi : public SSPanelMetronBaseApi {
public:
    using SSPanelMetronBaseApi::SSPanelMetronBaseApi;

    QCoro::Task<SSPanelResult<QList<SSPanelTicket>>> fetch();
    // The typed title and text; the text is HTML-escaped before it is wrapped in "<p>…</p>". The
    // data is the new ticket's id ("tid", 0 when the panel gives none).
    QCoro::Task<SSPanelResult<qint64>> create(QString title, QString content);
    QCoro::Task<SSPanelResult<SSPanelTicketDetail>> getDetail(qint64 id);
    QCoro::Task<SSPanelResult<bool>> reply(qint64 id, QString content);
    QCoro::Task<SSPanelResult<bool>> close(qint64 id);

    // Reading a ticket's web page.
    static SSPanelTicket parseTicketPage(qint64 id, const QString& page);
    static QList<SSPanelTicketComment> parseComments(const QString& page, const std::optional<QString>& userName);
    // "<p>" + the text with &, < and > escaped + "</p>": the panel keeps it as markup, and the ticket
    // page turns exactly these back when it shows the text.
    static QString paragraph(const QString& text);
};

}  // namespace app
