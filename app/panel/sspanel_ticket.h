#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <optional>

namespace app {

// One ticket of an SSPanel Metron panel: a row of the ticket table or the head of a ticket page.
struct SSPanelTicket {
    qint64 id = 0;
    QString title;
    std::optional<QString> userName;
    std::optional<qint64> datetime;
    qint64 status = 1;  // 1 open, 0 closed

    static SSPanelTicket fromJson(const nlohmann::ordered_json& object);
};

// One comment of a ticket.
struct SSPanelTicketComment {
    std::optional<qint64> id;
    std::optional<QString> content;
    std::optional<qint64> datetime;
    bool isAdmin = false;

    static SSPanelTicketComment fromJson(const nlohmann::ordered_json& object);
};

struct SSPanelTicketDetail {
    SSPanelTicket ticket;
    QList<SSPanelTicketComment> comments;

    static SSPanelTicketDetail fromJson(const nlohmann::ordered_json& object);
};

}  // namespace app
