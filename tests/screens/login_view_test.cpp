// The login page's view and its view-model: typed text reaches the view-model, loaded credentials reach
// the fields, and Enter in the password field follows its rule. Password fields as assistive
// technology reads them: masked and named by their label.

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "screens/account/login_screen.h"
#include "ui/password_field_accessible.h"
#include "ui/toast_service.h"

#include <QAccessible>
#include <QQmlComponent>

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

// What a screen reader (or any program on the accessibility bus) reads of the password field: its
// label as the name, a password text, and the typed characters only as bullets.
TEST_F(LoginViewTest, ThePasswordFieldIsReadMaskedAndByItsLabel)
{
    type(password, QStringLiteral("secret12"));
    EXPECT_EQ(screen->password(), QStringLiteral("secret12"));
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(password);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_TRUE(field->state().passwordEdit);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("密码"));
    EXPECT_EQ(field->text(QAccessible::Value), QString(8, QChar(0x2022)));
    ASSERT_TRUE(field->textInterface());
    EXPECT_EQ(field->textInterface()->text(0, -1), QString(8, QChar(0x2022)));
    EXPECT_EQ(field->textInterface()->characterCount(), 8);
    int start = 0;
    int end = 0;
    EXPECT_FALSE(field->textInterface()->textAtOffset(2, QAccessible::WordBoundary, &start, &end).contains(u's'));
    // Its parent lists it, and it gives the parent back: the field sits in the tree.
    QAccessibleInterface* parent = field->parent();
    ASSERT_TRUE(parent);
    EXPECT_GE(parent->indexOfChild(field), 0);
    // Focus can be given over the tree.
    email->forceActiveFocus();
    ASSERT_TRUE(field->actionInterface());
    field->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_TRUE(password->hasActiveFocus());

    // Shown on purpose with the eye button: plain text under the same name.
    screen->setObscurePassword(false);
    EXPECT_FALSE(field->state().passwordEdit);
    EXPECT_EQ(field->text(QAccessible::Value), QStringLiteral("secret12"));
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("密码"));
    screen->setObscurePassword(true);
    EXPECT_EQ(field->text(QAccessible::Value), QString(8, QChar(0x2022)));

    // Text changes are told masked too; the e-mail field's as they are.
    QAccessibleTextInsertEvent typed(password, 3, QStringLiteral("t1"));
    const std::unique_ptr<QAccessibleEvent> masked = PasswordFieldAccessible::maskedTextEvent(&typed);
    ASSERT_TRUE(masked);
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(masked.get())->textInserted(), QString(2, QChar(0x2022)));
    EXPECT_EQ(static_cast<QAccessibleTextInsertEvent*>(masked.get())->changePosition(), 3);
    QAccessibleTextUpdateEvent replaced(password, 0, QStringLiteral("old"), QStringLiteral("secret12"));
    const std::unique_ptr<QAccessibleEvent> maskedUpdate = PasswordFieldAccessible::maskedTextEvent(&replaced);
    ASSERT_TRUE(maskedUpdate);
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(maskedUpdate.get())->textRemoved(), QString(3, QChar(0x2022)));
    EXPECT_EQ(static_cast<QAccessibleTextUpdateEvent*>(maskedUpdate.get())->textInserted(), QString(8, QChar(0x2022)));
    QAccessibleTextInsertEvent mailTyped(email, 0, QStringLiteral("a@b.c"));
    EXPECT_FALSE(PasswordFieldAccessible::maskedTextEvent(&mailTyped));

    // The e-mail field stays a plain, named text field.
    QAccessibleInterface* mail = QAccessible::queryAccessibleInterface(email);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->text(QAccessible::Name), QStringLiteral("邮箱"));
    EXPECT_FALSE(mail->state().passwordEdit);
}

// Every kind of password field of the client: the sign-in pages' field (login, registration, password
// reset, change password) and the card shop's plain field with its label.
TEST_F(LoginViewTest, EveryPasswordFieldIsMaskedAndNamed)
{
    const struct {
        const char* name;
        const char* qml;
        const char* label;
    } cases[] = {
        {"sign-in field with its own label",
         "import QtQuick; import Pendrix.Account; SignInTextField { isPassword: true; placeholderText: \"请输入当前密码\"; "
         "accessibleLabel: \"当前密码\"; text: \"hunter22\" }",
         "当前密码"},
        {"sign-in field named by its hint",
         "import QtQuick; import Pendrix.Account; SignInTextField { isPassword: true; placeholderText: \"新密码\"; "
         "text: \"hunter22\" }",
         "新密码"},
        {"plain field with a label",
         "import QtQuick; import QtQuick.Controls; TextField { echoMode: TextInput.Password; text: \"hunter22\"; "
         "placeholderText: \"设置后查询卡密需要输入密码\"; property string accessibleLabel: \"查单密码\"; "
         "Accessible.name: accessibleLabel }",
         "查单密码"},
        {"plain field without a label",
         "import QtQuick; import QtQuick.Controls; TextField { echoMode: TextInput.Password; text: \"hunter22\"; "
         "placeholderText: \"密码\"; Accessible.role: Accessible.EditableText }",
         "密码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QQmlComponent component(view.engine());
        component.setData(QByteArray(c.qml), QUrl(QStringLiteral("qrc:/test/Field.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(object.get());
        ASSERT_TRUE(item);
        item->setParentItem(view.rootObject());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_TRUE(field->state().passwordEdit);
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromUtf8(c.label));
        // The field's own password character, once per typed character.
        const QString mask(8, item->property("passwordCharacter").toString().at(0));
        EXPECT_EQ(field->text(QAccessible::Value), mask);
        ASSERT_TRUE(field->textInterface());
        EXPECT_EQ(field->textInterface()->text(0, 8), mask);
        EXPECT_FALSE(field->text(QAccessible::Value).contains(QStringLiteral("hunter")));
    }
}

}  // namespace
