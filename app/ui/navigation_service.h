#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace app {

class AnswerLatch;

// A page to show: a named route ("/about") or the address of a QML page, its properties, and how it
// comes in.
struct PageRoute {
    enum Transition { Standard, SlideUp };
    QString page;
    QVariantMap properties;
    Transition transition = Standard;
};

// The page route that slides its page up from the bottom in 300 ms (and down again when it closes).
struct FadePageRoute : PageRoute {
    explicit FadePageRoute(QString page, QVariantMap properties = {})
        : PageRoute{std::move(page), std::move(properties), SlideUp}
    {
    }
};

// The root navigator: a stack of pages. View-models push pages (and may await the result the page is
// closed with), pop them and go back to a named route; the root view shows the stack. The stack is kept
// here, so tests follow and answer it without a window.
class NavigationService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)
    Q_PROPERTY(QString currentPage READ currentPage NOTIFY stackChanged)
    // How the top page came in (PageRoute::Transition): the view plays its closing the same way.
    Q_PROPERTY(int topTransition READ topTransition NOTIFY stackChanged)
    Q_PROPERTY(bool hasNavigator READ hasNavigator NOTIFY navigatorChanged)

public:
    static NavigationService* create(QQmlEngine*, QJSEngine*);
    static NavigationService& instance();

    // The page address of a named route; the root application fills the table.
    void setRoutes(QHash<QString, QUrl> routes);
    Q_INVOKABLE QUrl routeUrl(const QString& name) const;

    // Pushes a page; resumes with the value the page was closed with (invalid when closed without one
    // or removed by a reset).
    QCoro::Task<QVariant> push(PageRoute route);
    // Pushes without waiting for the result.
    Q_INVOKABLE void pushNamed(const QString& name, const QVariantMap& properties = {});
    // Closes the top page with a result; the first page stays.
    Q_INVOKABLE void pop(const QVariant& result = QVariant());
    // Replaces the top page with this named route; the pages below stay. The replaced page's waiting
    // pusher gets no value.
    Q_INVOKABLE void replaceTop(const QString& name);
    // Shows this named route as the only page ("/" for the first page, "/login" after a lost session).
    Q_INVOKABLE void resetTo(const QString& name);

    // The root view registers itself while it shows the stack.
    Q_INVOKABLE void attachNavigator(QObject* view);
    bool hasNavigator() const { return !_navigator.isNull(); }

    int depth() const { return static_cast<int>(_stack.size()); }
    QString currentPage() const { return _stack.isEmpty() ? QString() : _stack.last().route.page; }
    int topTransition() const { return _stack.isEmpty() ? PageRoute::Standard : _stack.last().route.transition; }
    QStringList pages() const;
    // Tests start from an empty stack.
    void reset();

signals:
    void stackChanged();
    void navigatorChanged();
    // For the view: show a page on top, close the top page, or show one page alone.
    void pushRequested(const QUrl& url, const QVariantMap& properties, int transition);
    void popRequested(int transition);
    void resetRequested(const QUrl& url, const QVariantMap& properties);
    void replaceTopRequested(const QUrl& url, const QVariantMap& properties);

private:
    explicit NavigationService(QObject* parent = nullptr);
    QUrl resolve(const QString& page) const;

    struct Entry {
        PageRoute route;
        QPointer<AnswerLatch> latch;
    };

    QHash<QString, QUrl> _routes;
    QList<Entry> _stack;
    QPointer<QObject> _navigator;
};

}  // namespace app
