// Every page of the sign-in and main screens loads from the address the root application routes to,
// without a QML warning.

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "panel/panel_test_support.h"
#include "ui/navigation_service.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << message;
}

class ScreensQmlTest : public AppTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreensQmlTest, PageLoadsWithoutWarnings)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    // The pages start their work as in the root navigator; the panel is a loopback port that refuses.
    useConfig(configWith({QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())}, preProxyConfig(false, false)));
    QObject navigator;
    NavigationService::instance().attachNavigator(&navigator);
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    warnings.clear();
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(GetParam())));
        std::unique_ptr<QObject> object(component.create());
        for (const QQmlError& error : component.errors())
            warnings << error.toString();
        ASSERT_NE(object, nullptr) << warnings.join('\n').toStdString();
        auto* item = qobject_cast<QQuickItem*>(object.get());
        ASSERT_NE(item, nullptr);
        item->setSize(QSizeF(400, 700));
        spinFor(std::chrono::milliseconds(300));
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreensQmlTest,
                         ::testing::Values("qrc:/Pendrix/Account/AuthChecker.qml", "qrc:/Pendrix/Account/LoginScreen.qml",
                                           "qrc:/Pendrix/Account/RegisterScreen.qml",
                                           "qrc:/Pendrix/Account/ForgotPasswordScreen.qml",
                                           "qrc:/Pendrix/Account/AboutScreen.qml", "qrc:/Pendrix/Account/ChangePasswordScreen.qml",
                                           "qrc:/Pendrix/Account/ProxySettingsScreen.qml",
                                           "qrc:/Pendrix/Account/ThemeColorScreenView.qml",
                                           "qrc:/Pendrix/Account/CustomRulesScreen.qml",
                                           "qrc:/Pendrix/Home/UserSettingsScreen.qml",
                                           "qrc:/Pendrix/Home/MainScreen.qml",
                                           "qrc:/Pendrix/Home/NodeSelection.qml",
                                           "qrc:/Pendrix/Home/TrafficStatsScreen.qml",
                                           "qrc:/Pendrix/Home/CheckinScreen.qml",
                                           "qrc:/Pendrix/Home/LuckyWheelDialog.qml",
                                           "qrc:/Pendrix/Home/ImagePreview.qml",
                                           "qrc:/Pendrix/Home/NoticeDetailDialog.qml"));

// The profile tab, the more-options page and the bodies of its dialogs and sheets. (The TV login page
// starts its LAN server when shown; it is rendered against loopback by its own page shots.)
INSTANTIATE_TEST_SUITE_P(AccountPages, ScreensQmlTest,
                         ::testing::Values("qrc:/Pendrix/Account/ProfileScreen.qml", "qrc:/Pendrix/Account/MoreOptions.qml",
                                           "qrc:/Pendrix/Account/DeleteAccountConfirm.qml",
                                           "qrc:/Pendrix/Account/OfficialSitePicker.qml",
                                           "qrc:/Pendrix/Account/QuickLinksRow.qml"));

}  // namespace
