#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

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

public:
    // How the application closes after the second back request; the module installs the same
    // clean-up as the tray's quit (system proxy off, core stopped).
    static void setExitAction(std::function<void()> exit);

    explicit MainScreen(QObject* parent = nullptr);
    ~MainScreen() override;

    int currentIndex() const { return _currentIndex; }
    QVariantList tabs() const { return _tabs; }
    bool shopEnabled() const { return _shopEnabled; }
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

    void _onUserStateChanged();
    const std::optional<QDateTime>& lastBackPress() const { return _lastBackPress; }
    bool hasUserEverLoaded() const { return _hasUserEverLoaded; }

signals:
    void currentIndexChanged();
    // After switching to the shop tab: the shop page opens the traffic reset ("resetTraffic") or the
    // plan with this id ("plan").
    void shopJumpRequested(const QString& kind, qint64 planId);

private:
    void setCurrentIndex(int index);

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
};

}  // namespace app
