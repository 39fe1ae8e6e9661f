// The login page's view and its view-model: typed text reaches the view-model, loaded credentials reach
// the fields, and Enter in the password field follows its rule.

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "screens/account/login_screen.h"
#include "ui/toast_service.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

class LoginViewTest : public AppTest {
protected:
    void SetUp() override
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        ToastService::instance().reset();
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(400, 700);
        view.setSource(QUrl(QStringLiteral("qrc:/Pendrix/Account/LoginScreen.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        screen = view.rootObject()->findChild<LoginScreen*>();
        email = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("emailField"));
        password = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("passwordField"));
        ASSERT_TRUE(screen && email && password);
    }

    void type(QQuickItem* field, const QString& text)
    {
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(static_cast<QWindow*>(&view), c.toLatin1());
    }

    QQuickView view;
    LoginScreen* screen = nullptr;
    QQuickItem* email = nullptr;
    QQuickItem* password = nullptr;
};

TEST_F(LoginViewTest, FieldsAndViewModelStayInStep)
{
    type(email, QStringLiteral("a@b.c"));
    EXPECT_EQ(screen->email(), QStringLiteral("a@b.c"));
    // Enter in the e-mail field moves on to the password field
    QTest::keyClick(static_cast<QWindow*>(&view), Qt::Key_Return);
    EXPECT_TRUE(password->hasActiveFocus());
    EXPECT_TRUE(ToastService::instance().history().isEmpty());

    // values the view-model sets (remembered credentials) replace what was typed
    screen->setEmail(QString());
    screen->setPassword(QStringLiteral("pw"));
    EXPECT_EQ(email->property("text").toString(), QString());
    EXPECT_EQ(password->property("text").toString(), QStringLiteral("pw"));
    EXPECT_EQ(password->property("echoMode").toInt(), 2);  // hidden
    screen->setObscurePassword(false);
    EXPECT_EQ(password->property("echoMode").toInt(), 0);

    // Enter in the password field: nothing while the e-mail is empty, a login attempt once it holds
    // anything (blanks are refused by the login itself)
    password->forceActiveFocus();
    QTest::keyClick(static_cast<QWindow*>(&view), Qt::Key_Return);
    EXPECT_TRUE(ToastService::instance().history().isEmpty());
    type(email, QStringLiteral("  "));
    password->forceActiveFocus();
    QTest::keyClick(static_cast<QWindow*>(&view), Qt::Key_Return);
    ASSERT_EQ(ToastService::instance().history().size(), 1);
    EXPECT_EQ(ToastService::instance().history().first().text, QStringLiteral("请填写邮箱和密码"));
}

}  // namespace
