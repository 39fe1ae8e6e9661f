// The custom service page in the real web engine: the operator's script runs with the user summary of
// the bridge data, under the fixed origin, and cannot read local files. With PENDRIX_PAGE_SHOTS set the
// page is also saved as a picture.

#include "common/page_window.h"
#include "common/test_support.h"
#include "module/qml_modules.h"
#include "support/customer_service_user.h"
#include "support/web_view_page.h"
#include "ui/navigation_service.h"

#include <QQuickItem>
#include <QQuickStyle>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// The operator's script of the test: it shows the user, tries to read a local file and reports both
// in the page title.
const QString kScript = QStringLiteral(
    "<div style=\"padding:0 24px;font-size:14px\"><p>套餐：<b id=\"plan\"></b></p><p>状态：<b id=\"status\"></b></p>"
    "<p>来源：<code id=\"origin\"></code></p></div>"
    "<script>"
    "var u = window.PENDRIX_USER;"
    "document.getElementById('plan').textContent = u.plan_name;"
    "document.getElementById('status').textContent = u.status + ' / ' + u.traffic;"
    "document.getElementById('origin').textContent = location.origin;"
    "var report = function (file) { document.title = 'user=' + u.user_id + ';origin=' + location.origin + ';file=' + file; };"
    "fetch('file:///etc/hostname').then(function () { report('read'); }, function () { report('blocked'); });"
    "</script>");

TEST(CustomPageWebView, TheScriptRunsWithTheUserAndReachesNoFile)
{
    TempFolders folders;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    QObject navigator;
    NavigationService::instance().attachNavigator(&navigator);

    User user;
    user.id = 42;
    user.email = QStringLiteral("alice@example.com");
    user.uuid = QStringLiteral("secret-proxy-uuid");
    user.balance = 1250;
    user.transferEnable = 100LL * 1024 * 1024 * 1024;
    user.u = 3LL * 1024 * 1024 * 1024 / 2;
    const QString bridge = customServiceBridgeData(kScript, false, user, QStringLiteral("高级套餐"));
    {
        PageWindow pages;
        QQuickItem* item = pages.show(QStringLiteral("qrc:/Pendrix/Support/CustomServiceWindows.qml"),
                                      {{QStringLiteral("bridgeData"), bridge}});
        auto* model = item->findChild<CustomServiceWindows*>();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(waitUntil([&] { return model->isReady() || !model->isShown(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(model->isReady());

        QObject* view = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QObject* child : item->findChildren<QObject*>()) {
                if (child->property("title").toString().startsWith(QLatin1String("user="))) {
                    view = child;
                    return true;
                }
            }
            return false;
        }, std::chrono::seconds(30)));
        EXPECT_EQ(view->property("title").toString(),
                  QStringLiteral("user=42;origin=https://customer-service.pendrix.invalid;file=blocked"));

        if (!PageWindow::shotsFolder().isEmpty())
            pages.save(QStringLiteral("custom-page.png"), std::chrono::milliseconds(1500));
        pages.close();
    }
    NavigationService::instance().attachNavigator(nullptr);
}

}  // namespace
}  // namespace app::test
