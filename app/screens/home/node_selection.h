#pragma once

#include "loading_toggle_switch.h"

#include "proxy/subscription.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

class NodeSelection;

// The rows of the node list: row 0 is the automatic choice, row i the node i - 1 of the page's
// subscription, each with what its trailing mark shows. Roles: name (the node name, "自动选择" for
// row 0), label (what the row reads), isAuto, selected, delayText ("" when none), delayColor,
// spinner ("" none, "faint", "orange").
class NodeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, LabelRole, IsAutoRole, SelectedRole, DelayTextRole, DelayColorRole, SpinnerRole };

    explicit NodeListModel(NodeSelection& page);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The node list itself changed (a refresh), or only what the rows show.
    void resetRows();
    void refreshRows();

private:
    NodeSelection& _page;
    int _rows = 0;
};

// The node selection page: picks the node or the automatic choice (stored in ProxyService, then the
// page closes with {"node", "mode"}), switches between the smart and the global mode, turns TUN on
// and off, tests the delays of all nodes or of one and refreshes the subscription. It follows
// ProxyService while it is open.
class NodeSelection : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NodeSelectionModel)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY changed)
    Q_PROPERTY(QString selectedMode READ selectedMode NOTIFY changed)
    Q_PROPERTY(QString modeText READ modeText NOTIFY changed)
    Q_PROPERTY(QColor modeTextColor READ modeTextColor NOTIFY changed)
    Q_PROPERTY(QColor globalModeColor READ globalModeColor NOTIFY changed)
    Q_PROPERTY(bool canUseProxy READ canUseProxy NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    Q_PROPERTY(bool isDelayTesting READ isDelayTesting NOTIFY changed)
    // "" while no bulk test runs.
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* nodes READ nodes CONSTANT)
    Q_PROPERTY(app::LoadingToggleSwitch* tunSwitch READ tunSwitch CONSTANT)

public:
    static inline const QString kAuto = QStringLiteral("自动选择");

    explicit NodeSelection(QObject* parent = nullptr);
    ~NodeSelection() override;

    // The page's inputs; the view calls it once with the properties it was pushed with (the
    // subscription as a QVariant holding a Subscription).
    Q_INVOKABLE void start(const QVariant& subscription, const QString& selectedName, bool canUseProxy);
    void start(Subscription subscription, QString selectedName, bool canUseProxy);

    // Row actions of the list (row 0 is the automatic choice).
    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void longPressRow(int row);
    Q_INVOKABLE void changeMode(const QString& mode);
    Q_INVOKABLE void startDelayTest();
    Q_INVOKABLE void startRefresh();
    // The close button: closes the page without a result.
    Q_INVOKABLE void close();
    // The page's view is going away.
    Q_INVOKABLE void dispose();

    QCoro::Task<> selectNode(ProxyNode node);
    QCoro::Task<> selectAuto();
    QCoro::Task<> onModeChanged(QString mode);
    QCoro::Task<bool> toggleTun(bool current);
    QCoro::Task<> testAllDelays();
    QCoro::Task<int> testNodeDelay(ProxyNode node);
    QCoro::Task<> refreshSubscription();
    QCoro::Task<> fetchAutoSelectedNode();
    void _onProxyServiceChanged();

    static QString stripFlagEmoji(const QString& name);
    static QColor delayColor(int delay);
    static QString delayText(int delay);
    static QString modeDescription(const QString& mode);
    static QColor modeColor(const QString& mode);

    QString title() const;
    QString selectedNode() const { return _selectedNode; }
    QString selectedMode() const { return _selectedMode; }
    QString modeText() const { return modeDescription(_selectedMode); }
    QColor modeTextColor() const { return modeColor(_selectedMode); }
    QColor globalModeColor() const { return modeColor(QStringLiteral("全局")); }
    bool canUseProxy() const { return _canUseProxy; }
    bool isRefreshing() const { return _isRefreshing; }
    bool isDelayTesting() const;
    QString progressText() const;
    const std::optional<QString>& autoSelectedNode() const { return _autoSelectedNode; }
    const Subscription& subscription() const { return _subscription; }
    QAbstractListModel* nodes() { return &_model; }
    NodeListModel& nodeModel() { return _model; }
    LoadingToggleSwitch* tunSwitch() const { return _tunSwitch; }
    bool mounted() const { return !_disposed; }

signals:
    void changed();

private:
    void closeWith(const QVariant& result);
    void notifyView();

    Subscription _subscription;
    QString _selectedNode = kAuto;
    QString _selectedMode = QStringLiteral("智能");
    std::optional<QString> _autoSelectedNode;
    bool _canUseProxy = false;
    bool _isRefreshing = false;
    bool _wasDelayTesting = false;
    bool _started = false;
    bool _disposed = false;
    NodeListModel _model;
    LoadingToggleSwitch* _tunSwitch = nullptr;
    QMetaObject::Connection _listener;
};

}  // namespace app

Q_DECLARE_METATYPE(app::Subscription)
