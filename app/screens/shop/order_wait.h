#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace app {

class BackHandler;

// The wait while the panel makes an order ("创建订单中..."). The order is made, and what the balance
// covers is taken, as soon as the request reaches the panel; whatever the user does meanwhile, the
// payment page follows. So the wait is modal: a back press (Escape, the mouse's back button) is taken
// and changes nothing, and the page's view lays a barrier over the whole window, under the loading
// toast, that takes every tap. It ends with the panel's answer, whichever it is; the transport's time
// limits bound it.
class OrderWait : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    // Holds the wait while it lives; ends it when destroyed or released. It may outlive the wait's
    // owner (a page gone while its coroutine waits), and then does nothing.
    class Hold {
    public:
        explicit Hold(OrderWait* wait);
        Hold(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold();
        void release();

    private:
        QPointer<OrderWait> _wait;
    };

    explicit OrderWait(QObject* parent = nullptr);

    bool active() const { return _holds > 0; }
    [[nodiscard]] Hold hold() { return Hold(this); }

signals:
    void activeChanged();

private:
    void begin();
    void end();

    int _holds = 0;
    BackHandler* _backs = nullptr;
};

}  // namespace app
