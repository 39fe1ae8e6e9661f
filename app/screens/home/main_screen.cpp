/*
 * Runs the main frame: its tabs, the jumps into the shop, the exit on a double back press, the
 * return to the login when the user is lost, and the banner for support messages. The constructor
 * fixes the tabs, and start() connects the user and message listeners. A message goes from
 * onCustomerServiceMessage() through showMessageBanner() to applyBanner(), at once or by a timer.
 * _disposed is the common stop flag: once it is set, the listeners and applyBanner() do nothing.
 */
#include "main_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/plan_variant.h"
#include "platform/clock.h"
#include "state/user_provider.h"
#include "support/chatwoot_message.h"
#include "support/customer_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QVariantMap>

#include <chrono>

namespace app {

namespace {

void log(const QString& message)
{
    logLine(u"MainScreen", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::function<void()>& exitAction()
{
    // One action shared by all frames, created at first use. Until setExitAction() has filled it,
    // it is empty and a second back press only writes to the log.
    static std::function<void()> action;
    return action;
}

QVariantMap tab(const QString& page, const QString& icon, const QString& name)
{
    return {{QStringLiteral("page"), page}, {QStringLiteral("icon"), icon}, {QStringLiteral("name"), name}};
}

constexpr std::chrono::milliseconds kExitWindow{2000};

}  // namespace

void MainScreen::setExitAction(std::function<void()> exit)
{
    exitAction() = std::move(exit);
}

MainScreen::MainScreen(QObject* parent)
    : QObject(parent)
{
    // Home, the shop while it is enabled, and the profile page last.
    _shopEnabled = AppConfigService::instance().isShopEnabled();
    _tabs << tab(QStringLiteral("home"), QStringLiteral("home"), QStringLiteral("首页"));
    if (_shopEnabled) {
        // Each index is read before its tab is appended, so it is the position the tab is about to
        // take: with the shop, home is 0, shop 1 and profile 2. Without it the profile is 1 and
        // _shopTabIndex stays unset, which the shop jumps test for.
        _shopTabIndex = tabCount();
        _tabs << tab(QStringLiteral("shop"), QStringLiteral("shop"), QStringLiteral("商店"));
    }
    _profileTabIndex = tabCount();
    _tabs << tab(QStringLiteral("profile"), QStringLiteral("person"), QStringLiteral("我的"));
    log(QStringLiteral("主框架包含 %1 个标签页 (shopEnabled=%2)").arg(tabCount()).arg(flag(_shopEnabled)));
}

MainScreen::~MainScreen()
{
    _disposed = true;
    // Disconnected by hand because QObject would do it only in its own destructor, after the
    // members of this class are gone.
    QObject::disconnect(_userListener);
    QObject::disconnect(_messageSubscription);
}

void MainScreen::start()
{
    // A second run would connect both listeners again, and each message would then be handled
    // twice.
    if (_started)
        return;
    _started = true;
    _userListener = QObject::connect(&UserProvider::instance(), &UserProvider::changed, this, [this] { _onUserStateChanged(); });
    _messageSubscription = QObject::connect(&CustomerService::instance(), &CustomerService::newMessage, this,
                                            [this](const ChatwootMessage& message) { onCustomerServiceMessage(message); });
    // A user already loaded counts as seen, so that losing them later sends the frame to the login.
    _onUserStateChanged();
}

void MainScreen::setCurrentIndex(int index)
{
    // Indexes out of range are ignored silently, and choosing the current tab again emits nothing.
    if (index < 0 || index >= tabCount() || index == _currentIndex)
        return;
    _currentIndex = index;
    emit currentIndexChanged();
}

void MainScreen::switchTab(int index)
{
    if (index < 0 || index >= tabCount()) {
        log(QStringLiteral("标签页 %1 不存在，保持当前页").arg(index));
        return;
    }
    setCurrentIndex(index);
}

void MainScreen::tapTab(int index)
{
    setCurrentIndex(index);
}

void MainScreen::openShopResetTraffic()
{
    if (!_shopEnabled || !_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return;
    }
    // The tab changes before the signal goes out, so its receivers find the shop already current.
    // The 0 fills the place where openShopPlan() passes a plan id.
    setCurrentIndex(*_shopTabIndex);
    emit shopJumpRequested(QStringLiteral("resetTraffic"), 0);
}

void MainScreen::openShopPlan(qint64 planId)
{
    if (!_shopEnabled || !_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return;
    }
    setCurrentIndex(*_shopTabIndex);
    emit shopJumpRequested(QStringLiteral("plan"), planId);
}

void MainScreen::openShopPlanDetail(const QVariant& plan)
{
    if (!_shopEnabled || !_shopTabIndex) {
        log(QStringLiteral("商店功能已关闭，无法跳转"));
        return;
    }
    // Tested before the tab changes, so that a call without a plan leaves the user on the present
    // page.
    if (!plan.canConvert<Plan>()) {
        log(QStringLiteral("openShopPlanDetail: 无套餐"));
        return;
    }
    setCurrentIndex(*_shopTabIndex);
    emit shopPlanDetailRequested(plan);
}

void MainScreen::onBackPressed()
{
    const QDateTime now = Clock::instance().now();
    // Presses at 0 and 1500 ms exit. At 0 and 2000 ms the second press counts as a new first one:
    // it restarts the window and shows the toast again, which is given the same duration as the
    // window.
    if (!_lastBackPress || _lastBackPress->msecsTo(now) >= kExitWindow.count()) {
        _lastBackPress = now;
        ToastService::instance().show(QStringLiteral("再按一次退出应用"), kExitWindow);
        return;
    }
    log(QStringLiteral("再次返回，退出应用"));
    if (exitAction())
        exitAction()();
}

void MainScreen::_onUserStateChanged()
{
    if (_disposed)
        return;
    const bool loggedIn = UserProvider::instance().hasUser();
    log(QStringLiteral("_onUserStateChanged: isLoggedIn=%1, _hasUserEverLoaded=%2, mounted=%3")
            .arg(flag(loggedIn), flag(_hasUserEverLoaded), flag(!_disposed)));
    if (loggedIn) {
        _hasUserEverLoaded = true;
        log(QStringLiteral("用户已登录，标记 _hasUserEverLoaded=true"));
        return;
    }
    // Having no user is not a logout until one has been seen; without this test the call from
    // start() would already send a frame whose user is not loaded yet to the login.
    if (!_hasUserEverLoaded)
        return;
    log(QStringLiteral("⚠️ 检测到用户已登出（可能是认证失效），跳转到登录页"));
    // Set before navigating, so that signals arriving during the reset find the frame finished.
    // The message listener stays connected, but returns at its own _disposed test.
    _disposed = true;  // the frame goes with the navigation history
    QObject::disconnect(_userListener);
    NavigationService::instance().resetTo(QStringLiteral("/login"));
}

void MainScreen::onCustomerServiceMessage(const ChatwootMessage& message)
{
    if (_disposed)
        return;
    if (CustomerService::instance().isChatOpen()) {
        log(QStringLiteral("对话页面已打开，跳过通知"));
        return;
    }
    const QString sender = message.sender && !message.sender->name.isEmpty() ? message.sender->name : QStringLiteral("客服");
    QString text = formatAttachmentLabel(message);
    // Happens when the message has neither content nor attachments, or when it has no content and
    // none of its attachments names a type.
    if (text.isEmpty()) {
        log(QStringLiteral("SDK附件解析失败，使用默认 [附件] 标签"));
        text = QStringLiteral("[附件]");
    }
    // The message itself stays out of the log: the banner shows it, the log names who wrote.
    log(QStringLiteral("📬 收到客服消息: ") + sender + QStringLiteral(" (%1 字)").arg(text.size()));
    showMessageBanner(sender, text);
}

QString MainScreen::formatAttachmentLabel(const ChatwootMessage& message)
{
    const QString content = message.content.value_or(QString());
    if (message.attachments.isEmpty())
        return content;
    log(QStringLiteral("格式化消息附件, 数量: %1").arg(message.attachments.size()));
    int images = 0;
    int files = 0;
    // Any named type other than "image" counts as a file; an attachment without a type is logged
    // but counted in neither group.
    for (const ChatwootAttachment& attachment : message.attachments) {
        log(QStringLiteral("附件类型: ") + (attachment.fileType.isEmpty() ? QStringLiteral("null") : attachment.fileType));
        if (attachment.fileType == QLatin1String("image"))
            ++images;
        else if (!attachment.fileType.isEmpty())
            ++files;
    }
    QStringList labels;
    if (images == 1)
        labels << QStringLiteral("[图片]");
    else if (images > 1)
        labels << QStringLiteral("[图片×%1]").arg(images);
    if (files == 1)
        labels << QStringLiteral("[附件]");
    else if (files > 1)
        labels << QStringLiteral("[附件×%1]").arg(files);
    const QString label = labels.join(QLatin1Char(' '));
    log(QStringLiteral("附件标签: ") + label);
    if (content.isEmpty())
        return label;
    // The content comes first, then the labels: "Hi" with two images and one file gives "Hi [图片×2]
    // [附件]".
    return label.isEmpty() ? content : content + QLatin1Char(' ') + label;
}

void MainScreen::showMessageBanner(const QString& sender, const QString& text)
{
    // One banner at a time: a new message takes the place of the one shown.
    _waitingBanner = std::make_pair(sender.left(kBannerMaxChars),
                                    text.size() > kBannerMaxChars ? text.left(kBannerMaxChars) + QChar(0x2026) : text);
    // Only the waiting pair has been replaced, so of several messages within the interval the last
    // one is shown when the timer fires.
    if (_bannerTimer && _bannerTimer->isActive())
        return;  // shown when the interval is over
    const qint64 now = Clock::instance().nowMs();
    // Before the first banner the interval counts as already over, so that banner shows at once.
    const qint64 since = _lastBannerChangeMs ? now - *_lastBannerChangeMs : kBannerMinInterval.count();
    // A negative value means the clock was set back; the banner then shows at once, since the
    // subtraction below would otherwise give a wait longer than the whole interval.
    if (since >= 0 && since < kBannerMinInterval.count()) {
        // Made from the process clock of the moment, so that tests can move it.
        _bannerTimer = Clock::instance().createTimer();
        QObject::connect(_bannerTimer.get(), &ClockTimer::timeout, this, [this] { applyBanner(); });
        _bannerTimer->start(std::chrono::milliseconds(kBannerMinInterval.count() - since), true);
        return;
    }
    applyBanner();
}

void MainScreen::applyBanner()
{
    // The timer calls this later, so the state is tested again here and not only when the message
    // arrived.
    if (!_waitingBanner || _disposed)
        return;
    if (CustomerService::instance().isChatOpen()) {
        // The chat page opened meanwhile: it shows the message itself.
        _waitingBanner.reset();
        return;
    }
    _bannerShown = true;
    _bannerSender = std::move(_waitingBanner->first);
    _bannerText = std::move(_waitingBanner->second);
    _waitingBanner.reset();
    // Rises with every banner shown, so that two banners with the same sender and text still
    // differ.
    ++_bannerSerial;
    _lastBannerChangeMs = Clock::instance().nowMs();
    emit bannerChanged();
}

void MainScreen::dismissBanner()
{
    if (!_bannerShown)
        return;
    // The waiting banner, its timer and the time of the last one stay as they are: a message still
    // waiting appears after a dismissal.
    _bannerShown = false;
    emit bannerChanged();
}

void MainScreen::tapBanner()
{
    if (!_bannerShown)
        return;
    // Dropped together with its timer before the chat opens, so that a waiting message cannot
    // bring up another banner after the tap.
    _waitingBanner.reset();
    if (_bannerTimer)
        _bannerTimer->stop();
    dismissBanner();
    CustomerService::instance().open();  // runs on its own; it never throws
}

}  // namespace app
