/*
 * Answers questions about the local proxy by calling hooks from one process-wide set, with a fixed
 * fallback for a hook left empty. set() replaces the whole set, so a hook absent from the new one
 * returns to its fallback.
 */
#include "panel/local_proxy.h"

namespace app {
namespace {

LocalProxy::Hooks& hooks()
{
    static LocalProxy::Hooks current;
    return current;
}

template <typename R>
R ask(const std::function<R()>& hook, R fallback)
{
    return hook ? hook() : fallback;
}

}  // namespace

void LocalProxy::set(Hooks newHooks)
{
    hooks() = std::move(newHooks);
}

int LocalProxy::mixedPort() { return ask(hooks().mixedPort, kDefaultMixedPort); }
bool LocalProxy::userProxyRunning() { return ask(hooks().userProxyRunning, false); }
bool LocalProxy::coreReady() { return ask(hooks().coreReady, false); }
bool LocalProxy::preProxyRunning() { return ask(hooks().preProxyRunning, false); }
bool LocalProxy::preProxyServing() { return ask(hooks().preProxyServing, false); }
// The fallback is computed before the hook is looked at, so mixedPort() runs on every call; with
// no hooks filled it gives 6789 + 1 = 6790.
int LocalProxy::preProxyServingPort() { return ask(hooks().preProxyServingPort, mixedPort() + 1); }
bool LocalProxy::preProxyForced() { return ask(hooks().preProxyForced, false); }

QCoro::Task<bool> LocalProxy::startPreProxy()
{
    const auto start = hooks().startPreProxy;  // a copy: a new set() during the start leaves it alone
    if (!start)
        co_return false;
    co_return co_await start();
}

}  // namespace app
