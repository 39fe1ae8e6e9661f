/*
 * Loads the user's tickets into the list model and opens the detail and create pages. Both
 * navigation coroutines wait for the pushed page to close and then load again: after the detail
 * page whatever happened there, after the create page only when it returned true. load turns
 * either panel's rows into TicketListItem and replaces the model's content in one step. Nothing
 * waits for these coroutines at the top, so each tests a QPointer after a wait before it uses the
 * page.
 */
#include "support/ticket_list_screen.h"

#include "config/app_config_service.h"
#include "panel/api_registry.h"
#include "panel/sspanel_metron_ticket_api.h"
#include "state/user_provider.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>

#include <exception>

namespace app {

namespace {

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

}  // namespace

TicketListScreen::TicketListScreen(QObject* parent)
    : QObject(parent)
{
}

void TicketListScreen::start()
{
    if (_started)
        return;
    _started = true;
    load();  // runs on its own; it checks that the page still exists after the wait
}

void TicketListScreen::refresh()
{
    // _isLoading is true from construction, so a refresh before start does nothing either.
    if (_isLoading)
        return;
    load();
}

void TicketListScreen::openTicket(qint64 id)
{
    showTicket(id);  // runs until the detail page closes
}

void TicketListScreen::createTicket()
{
    create();  // runs until the create page closes
}

QCoro::Task<> TicketListScreen::load()
{
    QPointer<TicketListScreen> self(this);
    _isLoading = true;
    emit changed();
    // Tells a failed load from an empty list: without a value the toast appears and the old rows
    // stay, while a value with no rows empties the list.
    std::optional<QList<TicketListItem>> rows;
    try {
        if (AppConfigService::instance().isSSPanelMetron()) {
            const SSPanelResult<QList<SSPanelTicket>> result = co_await SSPanelMetronTicketApi().fetch();
            if (!self)
                co_return;
            if (result.success && result.data) {
                // Read once per load, so all rows are compared with the same name.
                const std::optional<QString> userName = TicketText::sspanelUserName();
                // Done before the loop, so that a successful answer with no tickets still counts
                // as loaded.
                rows.emplace();
                for (const SSPanelTicket& row : *result.data)
                    rows->append(TicketListItem::fromSSPanel(row, userName));
            }
        } else {
            const ApiResult<QList<Ticket>> result = co_await ApiRegistry::instance().ticketApi().fetch();
            if (!self)
                co_return;
            if (result.success && result.data) {
                rows.emplace();
                for (const Ticket& ticket : *result.data)
                    rows->append(TicketListItem::fromTicket(ticket));
            }
        }
    } catch (const std::exception&) {
        if (!self)
            co_return;
        rows.reset();
    }
    if (!rows)
        ToastService::instance().show(kNetworkProblem);
    else
        _tickets.setItems(std::move(*rows));
    // isEmpty is read from the model but announced by changed, so the rows have to be in place
    // before that signal.
    _isLoading = false;
    emit changed();
}

QCoro::Task<> TicketListScreen::showTicket(qint64 id)
{
    QPointer<TicketListScreen> self(this);
    PageRoute route;
    route.page = QStringLiteral("/ticket-detail");
    route.properties.insert(QStringLiteral("ticketId"), id);
    co_await NavigationService::instance().push(std::move(route));
    if (!self)
        co_return;
    co_await load();
}

QCoro::Task<> TicketListScreen::create()
{
    // This reference is used only before the first wait, so a user that changes while the page is
    // open does not matter here.
    const std::optional<User>& user = UserProvider::instance().user();
    if (!user || user->isExpired()) {
        ToastService::instance().show(QStringLiteral("请先订阅套餐后再提交工单"));
        co_return;
    }
    QPointer<TicketListScreen> self(this);
    PageRoute route;
    route.page = QStringLiteral("/create-ticket");
    const QVariant result = co_await NavigationService::instance().push(std::move(route));
    // A page that closes without a Bool result counts as nothing created. The type is tested
    // because toBool would also turn a number such as 1 into true.
    if (!self || result.typeId() != QMetaType::Bool || !result.toBool())
        co_return;
    co_await load();
}

}  // namespace app
