/*
 * Keeps the page stack and tells the view about changes through signals; it creates no pages
 * itself. push() stores a latch with its entry and waits on it, and whichever call removes the
 * entry gives that latch its answer, which lets the pusher go on. Removals change the stack first,
 * then emit their signals, and answer the latches last, so a resumed pusher finds the stack
 * already without its page.
 */
#include "ui/navigation_service.h"

#include "ui/answer_latch.h"

#include <QCoroSignal>
#include <QQmlEngine>

namespace app {

NavigationService::NavigationService(QObject* parent)
    : QObject(parent)
{
}

NavigationService& NavigationService::instance()
{
    static auto* service = new NavigationService();  // never freed
    return *service;
}

NavigationService* NavigationService::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void NavigationService::setRoutes(QHash<QString, QUrl> routes)
{
    _routes = std::move(routes);
}

QUrl NavigationService::routeUrl(const QString& name) const
{
    return _routes.value(name);
}

// A name in the table wins; other text is taken as an address itself.
QUrl NavigationService::resolve(const QString& page) const
{
    if (const auto it = _routes.constFind(page); it != _routes.cend())
        return *it;
    return QUrl(page);
}

QCoro::Task<QVariant> NavigationService::push(PageRoute route)
{
    auto* latch = new AnswerLatch(this);
    const QUrl url = resolve(route.page);
    // Copied out now, because route is moved into the stack before the signals need these values.
    const QVariantMap properties = route.properties;
    const int transition = route.transition;
    _stack.append({std::move(route), latch});
    emit stackChanged();
    emit pushRequested(url, properties, transition);
    QVariant result;
    // A handler of the two signals above may already have closed the page. Its answer has then
    // been given, and waiting for the signal would never end.
    if (latch->given())
        result = *latch->given();
    else
        result = co_await qCoro(latch, &AnswerLatch::answered);
    // Deferred, since this code may be running from within the latch's own signal.
    latch->deleteLater();
    co_return result;
}

void NavigationService::pushNamed(const QString& name, const QVariantMap& properties)
{
    push(PageRoute{name, properties, PageRoute::Standard});  // not awaited: nobody needs the result
}

void NavigationService::pop(const QVariant& result)
{
    // With "/" and "/about" on the stack, one pop leaves "/"; a further one does nothing and its
    // result is dropped.
    if (_stack.size() <= 1)
        return;
    const Entry top = _stack.takeLast();
    emit stackChanged();
    emit popRequested(top.route.transition);
    if (top.latch)
        top.latch->give(result);
}

void NavigationService::replaceTop(const QString& name)
{
    if (_stack.isEmpty()) {
        resetTo(name);
        return;
    }
    const Entry replaced = _stack.takeLast();
    // No latch, as nobody waits for a page shown this way; the null check in the removing calls
    // covers such entries.
    _stack.append({PageRoute{name, {}, PageRoute::Standard}, nullptr});
    emit stackChanged();
    emit replaceTopRequested(resolve(name), {});
    if (replaced.latch)
        replaced.latch->give(QVariant());
}

void NavigationService::resetTo(const QString& name)
{
    // The old entries are moved out first, so a pusher resumed in the loop below can change _stack
    // without disturbing the iteration.
    const QList<Entry> removed = std::exchange(_stack, {});
    _stack.append({PageRoute{name, {}, PageRoute::Standard}, nullptr});
    emit stackChanged();
    emit resetRequested(resolve(name), {});
    for (const Entry& entry : removed) {
        if (entry.latch)
            entry.latch->give(QVariant());
    }
}

void NavigationService::attachNavigator(QObject* view)
{
    // Otherwise the end of an earlier view would still announce a change after another one has
    // taken its place.
    if (_navigator)
        disconnect(_navigator, &QObject::destroyed, this, nullptr);
    _navigator = view;
    // _navigator clears itself before destroyed is emitted, so hasNavigator() is already false and
    // only the notification is left to send.
    if (view)
        connect(view, &QObject::destroyed, this, &NavigationService::navigatorChanged);
    emit navigatorChanged();
}

QStringList NavigationService::pages() const
{
    QStringList list;
    for (const Entry& entry : _stack)
        list << entry.route.page;
    return list;
}

void NavigationService::reset()
{
    // Unlike resetTo(), this leaves no page and sends the view no request; waiting pushers still
    // resume, with an invalid value.
    const QList<Entry> removed = std::exchange(_stack, {});
    emit stackChanged();
    for (const Entry& entry : removed) {
        if (entry.latch)
            entry.latch->give(QVariant());
    }
}

}  // namespace app
