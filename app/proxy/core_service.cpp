/*
 * Receives channel calls by method name and hands a boolean VPN state change to the stored
 * callback; other calls are only logged.
 */
#include "proxy/core_service.h"

#include "log/log.h"

namespace app {

CoreService& CoreService::instance()
{
    static CoreService* service = new CoreService();
    return *service;
}

void CoreService::handleCall(const QString& method, const QVariant& argument)
{
    // The kind is part of the match: the right name with a non-boolean argument is logged as
    // unhandled.
    if (method == QLatin1String("onVpnStateChanged") && argument.typeId() == QMetaType::Bool) {
        const bool running = argument.toBool();
        logLine(u"CoreService", QStringLiteral("收到 native VPN 状态变化: ")
                                    + (running ? QStringLiteral("运行中") : QStringLiteral("已停止")));
        // Calling an empty std::function would throw.
        if (_onVpnStateChanged)
            _onVpnStateChanged(running);
        return;
    }
    logLine(u"CoreService", QStringLiteral("未处理的 native 方法调用: ") + method);
}

QCoro::Task<bool> CoreService::stopListener()
{
    co_return false;
}

}  // namespace app
