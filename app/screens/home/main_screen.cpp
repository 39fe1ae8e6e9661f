#include "main_screen.h"

#include "log/log.h"
#include "panel/auth_service.h"
#include "ui/navigation_service.h"

#include <QPointer>

#include <exception>

namespace app {

MainScreen::MainScreen(QObject* parent)
    : QObject(parent)
{
}

void MainScreen::logout()
{
    if (_isLoggingOut)
        return;
    _logout();  // runs on its own; the route changes even when the page is gone by then
}

QCoro::Task<> MainScreen::_logout()
{
    QPointer<MainScreen> self(this);
    _isLoggingOut = true;
    emit isLoggingOutChanged();
    try {
        co_await AuthService::instance().logout();
    } catch (const std::exception& error) {
        logLine(u"MainScreen", QStringLiteral("退出登录失败: ") + QString::fromUtf8(error.what()));
    }
    if (self) {
        _isLoggingOut = false;
        emit isLoggingOutChanged();
    }
    NavigationService::instance().resetTo(QStringLiteral("/login"));
}

}  // namespace app
