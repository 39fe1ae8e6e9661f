/*
 * Counts the live holds and keeps the back handler active while there is at least one. With two
 * holds, releasing the first takes the count from 2 to 1 and changes nothing; the second ends the
 * wait.
 */
#include "order_wait.h"

#include "log/log.h"
#include "ui/back_press.h"

#include <utility>

namespace app {

OrderWait::Hold::Hold(OrderWait* wait)
    : _wait(wait)
{
    if (_wait)
        _wait->begin();
}

OrderWait::Hold::Hold(Hold&& other) noexcept
    : _wait(std::exchange(other._wait, nullptr))
{
}

OrderWait::Hold::~Hold()
{
    release();
}

void OrderWait::Hold::release()
{
    if (OrderWait* wait = _wait.data()) {
        // Cleared before end(), so a release followed by the destructor counts down once.
        _wait = nullptr;
        wait->end();
    }
}

OrderWait::OrderWait(QObject* parent)
    : QObject(parent)
    , _backs(new BackHandler(this))
{
    // Above the pages and every layer that was open before, while an order is being made.
    _backs->setActive(false);
    connect(_backs, &BackHandler::pressed, this,
            [] { logLine(u"OrderWait", QStringLiteral("订单创建中，返回操作已忽略")); });
}

void OrderWait::begin()
{
    if (++_holds == 1) {
        _backs->setActive(true);
        emit activeChanged();
    }
}

void OrderWait::end()
{
    if (_holds > 0 && --_holds == 0) {
        _backs->setActive(false);
        emit activeChanged();
    }
}

}  // namespace app
