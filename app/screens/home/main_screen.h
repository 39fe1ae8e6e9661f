#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

struct ChatwootMessage;
class ClockTimer;

// The frame a signed-in user lives in: its pages in one stack, switched by the floating bottom bar;
// a back request asks for a second one within 2 s before the application closes; a signed-in user
// who is lost after having been loaded sends the frame back to "/login". Pages reach the tab switch
// and the shop jumps through it.
class MainScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MainScreenModel)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // The tabs in order, each {"page": "home" | "shop" | "profile", "icon": "home" | "shop" | "person",
    // "name": the accessible name}.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(bool shopEnabled READ shopEnabled CONSTANT)
    // The customer-service message banner: shown while `bannerShown`. A new message updates the
    // banner in place (`bannerSerial` moves on: the view starts its time to hide again), at most once
    // every kBannerMinInterval: messages that come faster show the newest of them at the end of it.
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerSender READ bannerSender NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY bannerChanged)
    Q_PROPERTY(int bannerSerial READ bannerSerial NOTIFY bannerChanged)

public:
    // How the application closes after the second back request; the module installs the same
    // clean-up as the tray's quit (system proxy off, core stopped).
    static void setExitAction(std::function<void()> exit);

    explicit MainScreen(QObject* parent = nullptr);
    ~MainScreen() override;

    int currentIndex() const { return _currentIndex; }
    QVariantList tabs() const { return _tabs; }
    bool shopEnabled() const { return _shopEnabled; }
    bool bannerShown() const { return _bannerShown; }
    QString bannerSender() const { return _bannerSender; }
    QString bannerText() const { return _bannerText; }
    int bannerSerial() const { return _bannerSerial; }

    // An incoming customer-service message: shown in the banner unless the chat page is open.
    void onCustomerServiceMessage(const ChatwootMessage& message);
    // The message's text with a label for its attachments ("[图片×2] [附件]").
    static QString formatAttachmentLabel(const ChatwootMessage& message);
    void showMessageBanner(const QString& sender, const QString& text);
    // The banner shows four lines of the message at most: it gets no more than this many characters
    // of it (a longer message ends with "…"), so a flood of long messages costs no layout of text
    // that is never seen.
    static constexpr qsizetype kBannerMaxChars = 1000;
    static constexpr std::chrono::milliseconds kBannerMinInterval{250};
    // The banner's own actions, after its hide animation: a tap opens customer service.
    Q_INVOKABLE void tapBanner();
    Q_INVOKABLE void dismissBanner();

    // None while the frame has no shop page.
    std::optional<int> shopTabIndex() const { return _shopTabIndex; }
    std::optional<int> profileTabIndex() const { return _profileTabIndex; }
    int tabCount() const { return static_cast<int>(_tabs.size()); }

    // The view calls it after its first frame: from then on the frame follows UserProvider.
    Q_INVOKABLE void start();
    // A tap on a tab of the bottom bar.
    Q_INVOKABLE void tapTab(int index);
    Q_INVOKABLE void switchTab(int index);
    Q_INVOKABLE void onBackPressed();
    Q_INVOKABLE void openShopResetTraffic();
    Q_INVOKABLE void openShopPlan(qint64 planId);
    // Opens the detail of this plan (a Plan in a QVariant) in the shop, whether or not the shop lists it.
    Q_INVOKABLE void openShopPlanDetail(const QVariant& plan);

    void _onUserStateChanged();
    const std::optional<QDateTime>& lastBackPress() const { return _lastBackPress; }
    bool hasUserEverLoaded() const { return _hasUserEverLoaded; }

signals:
    void currentIndexChanged();
    // After switching to the shop tab: the shop page opens the traffic reset ("resetTraffic") or the
    // plan with this id ("plan").
    void shopJumpRequested(const QString& kind, qint64 planId);
    // After switching to the shop tab: the shop page opens the detail of this plan (a Plan in a QVariant).
    void shopPlanDetailRequested(const QVariant& plan);
    void bannerChanged();

private:
    void setCurrentIndex(int index);
    // Shows the waiting banner text.
    void applyBanner();

    int _currentIndex = 0;
    bool _shopEnabled = false;
    QVariantList _tabs;
    std::optional<int> _shopTabIndex;
    std::optional<int> _profileTabIndex;
    std::optional<QDateTime> _lastBackPress;
    bool _hasUserEverLoaded = false;
    bool _started = false;
    bool _disposed = false;
    QMetaObject::Connection _userListener;
    QMetaObject::Connection _messageSubscription;
    bool _bannerShown = false;
    QString _bannerSender;
    QString _bannerText;
    int _bannerSerial = 0;
    // The newest message waiting for its turn in the banner (sender, text).
    std::optional<std::pair<QString, QString>> _waitingBanner;
    std::optional<qint64> _lastBannerChangeMs;
    std::unique_ptr<ClockTimer> _bannerTimer;
};

}  // namespace app
