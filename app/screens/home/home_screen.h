#pragma once

#include "main_screen.h"

#include "proxy/subscription.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

// The home page, the first tab of the main frame: it loads the subscription into ProxyService,
// connects and disconnects (refusing, with a toast and the shop, when the plan does not allow the
// proxy), shows the connection status and the current node, and opens the node list. It follows
// ProxyService and UserProvider while it lives.
class HomeScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(HomeScreenModel)
    // The enclosing main frame, for the shop jumps (none: they do nothing).
    Q_PROPERTY(app::MainScreen* frame READ frame WRITE setFrame NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isToggling READ isToggling NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // Which colour the status text takes: "primary" or "secondary".
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString nodeCardText READ nodeCardText NOTIFY changed)
    // The card's text in two parts, so that a node's name is never broken: the name of the node shown
    // ("" when the card shows a message instead) and what stands before it ("自动选择 ->" or "").
    Q_PROPERTY(QString nodeCardNode READ nodeCardNode NOTIFY changed)
    Q_PROPERTY(QString nodeCardLead READ nodeCardLead NOTIFY changed)
    // "primary" (the primary text colour), "warning" or "secondary".
    Q_PROPERTY(QString nodeCardTone READ nodeCardTone NOTIFY changed)
    // "" when no banner shows.
    Q_PROPERTY(QString trafficBannerText READ trafficBannerText NOTIFY changed)
    Q_PROPERTY(bool trafficBannerArrow READ trafficBannerArrow NOTIFY changed)
    // ProxyService's mode label, for the node card's mode icon.
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY changed)
    // The two colours of the mode icon's gradient, for ProxyService's mode.
    Q_PROPERTY(QVariantList modeGradient READ modeGradient NOTIFY changed)
    // The connect button's fill while not connected (top-left, bottom-right).
    Q_PROPERTY(QVariantList idleButtonColors READ idleButtonColors NOTIFY changed)

public:
    static inline const QString kAuto = QStringLiteral("自动选择");

    // Reloads the tray menu's nodes after a subscription has loaded; the module installs it.
    static void setTrayRefresh(std::function<void()> refresh);

    explicit HomeScreen(QObject* parent = nullptr);
    ~HomeScreen() override;

    MainScreen* frame() const { return _frame; }
    void setFrame(MainScreen* frame);

    // The page's set-up; the view calls it once it is shown (tests call it directly).
    Q_INVOKABLE void start();
    // The connect button.
    Q_INVOKABLE void toggleConnection();
    // A tap on the node card.
    Q_INVOKABLE void tapNodeCard();
    // A tap on the traffic banner.
    Q_INVOKABLE void tapTrafficBanner();

    QCoro::Task<> loadSubscription(bool forceRefresh = false);
    // The stored last node when the subscription has it; otherwise the automatic choice, but only once
    // the list is settled: before the core has loaded the subscription its node names may still change
    // (the core renames a node whose name repeats a group), so an unsettled list keeps the last node.
    void restoreLastNode(const Subscription& subscription, bool settled = true);
    QCoro::Task<> offerProxySubscriptionFetch();
    QCoro::Task<> refreshUserInfo();
    QCoro::Task<> _toggleProxyConnection();
    QCoro::Task<> openNodeSelection();
    QCoro::Task<> fetchAutoSelectedNode();
    void onProxyServiceChanged();
    void switchToShopTab();
    void openResetTraffic();

    // The node that the core's automatic choice uses at present, from the core's groups (name to
    // record, in the core's order); none when no group tells. Throws when a record is not a map.
    static std::optional<QString> autoSelectedNodeOf(const nlohmann::ordered_json& groups);

    bool isConnected() const { return _isConnected; }
    bool isToggling() const { return _isToggling; }
    bool wasConnected() const { return _wasConnected; }
    bool isLoadingNodes() const { return _isLoadingNodes; }
    bool isInitializing() const { return _isInitializing; }
    const std::optional<Subscription>& subscription() const { return _subscription; }
    QString selectedNodeName() const { return _selectedNodeName; }
    const std::optional<QString>& autoSelectedNode() const { return _autoSelectedNode; }
    int loadFailures() const { return _loadFailures; }
    QString statusText() const;
    QString statusTone() const;
    QString nodeCardText() const;
    QString nodeCardNode() const;
    QString nodeCardLead() const;
    QString nodeCardTone() const;
    QString trafficBannerText() const;
    bool trafficBannerArrow() const;
    QString modeLabel() const;
    QVariantList modeGradient() const;
    QVariantList idleButtonColors() const;

signals:
    void changed();
    // The page sent the user to the shop: "tab" (the shop tab, tab 1) or "resetTraffic" (the shop's
    // traffic-reset purchase).
    void shopJumpRequested(const QString& kind);
    // The core load that the page started after a subscription has ended.
    void coreLoadFinished();

private:
    bool running() const;
    bool hasNodes() const { return _subscription && !_subscription->nodes().isEmpty(); }
    bool trafficUsedUp() const;
    bool resetOfferPossible() const;
    void redraw();

    QPointer<MainScreen> _frame;
    bool _isConnected = false;
    bool _isToggling = false;
    bool _wasConnected = false;
    bool _isLoadingNodes = true;
    bool _isInitializing = true;
    std::optional<Subscription> _subscription;
    QString _selectedNodeName = kAuto;
    std::optional<QString> _autoSelectedNode;
    bool _wasDelayTesting = false;
    int _loadFailures = 0;
    bool _started = false;
    bool _coreLoading = false;
    QMetaObject::Connection _proxyListener;
    QMetaObject::Connection _userListener;
    QMetaObject::Connection _purchaseListener;
};

}  // namespace app
