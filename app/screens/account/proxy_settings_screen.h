#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace app {

// The "高阶功能" page: the local mixed port with its dialog, copying the local proxy address, the
// entry to the custom routing rules, fetching subscriptions through the proxy and remembering the
// last node. It owns no setting: every value is read from ProxyService and CustomRulesService and
// every change goes through their setters. Open it with openProxySettings() or the named route
// "/proxy-settings".
class ProxySettingsScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ProxySettingsScreenModel)
    Q_PROPERTY(int mixedPort READ mixedPort NOTIFY changed)
    Q_PROPERTY(QString proxyAddress READ proxyAddress NOTIFY changed)
    Q_PROPERTY(QString rulesSummary READ rulesSummary NOTIFY changed)
    Q_PROPERTY(bool updateSubscriptionViaProxy READ updateSubscriptionViaProxy NOTIFY changed)
    Q_PROPERTY(bool rememberLastNode READ rememberLastNode NOTIFY changed)
    // The port dialog is open, and the text of its field.
    Q_PROPERTY(bool portDialogOpen READ portDialogOpen NOTIFY portDialogChanged)
    Q_PROPERTY(QString portText READ portText WRITE setPortText NOTIFY portDialogChanged)
    Q_PROPERTY(bool isSavingPort READ isSavingPort NOTIFY portDialogChanged)

public:
    explicit ProxySettingsScreen(QObject* parent = nullptr);

    // Pushes the page on the root navigator.
    static void openProxySettings();

    // The port that a field's text names when the proxy engine can use it: decimal digits only, 1024
    // to 65534, and neither it nor the next port is the controller's.
    static std::optional<int> parsePort(const QString& text);
    // "添加远程规则或手动配置", or "已配置 N 条规则" with "（M 个远程源）" when there are remote sources.
    static QString summaryText(int ruleCount, int remoteCount);

    int mixedPort() const;
    QString proxyAddress() const;
    QString rulesSummary() const;
    bool updateSubscriptionViaProxy() const;
    bool rememberLastNode() const;
    bool portDialogOpen() const { return _portDialogOpen; }
    QString portText() const { return _portText; }
    // Keeps only the digits, as the field lets them in.
    void setPortText(const QString& text);
    bool isSavingPort() const { return _isSavingPort; }

    Q_INVOKABLE void copyAddress();
    Q_INVOKABLE void openPortDialog();
    Q_INVOKABLE void closePortDialog();
    // The dialog's "保存": runs editPort on its own.
    Q_INVOKABLE void savePort();
    QCoro::Task<> editPort();
    // The switches flip at once; the setting is stored in the background and the page then shows the
    // stored flag.
    Q_INVOKABLE void setUpdateSubscriptionViaProxy(bool enabled);
    Q_INVOKABLE void setRememberLastNode(bool enabled);
    // Opens the custom rules sheet; the page reads the summary again when it closes.
    Q_INVOKABLE void openCustomRules();
    // After each successful change of the rules: a running proxy reloads its configuration.
    QCoro::Task<> onRulesChanged();
    // The same without a page: a running proxy generates its configuration again with the rules.
    static QCoro::Task<> reloadForRules();
    // The view shows the page again (the rules sheet closed): every value is read again.
    Q_INVOKABLE void refresh();

signals:
    void changed();
    void portDialogChanged();

private:
    QCoro::Task<> storeSwitch(bool remember, bool enabled);

    bool _portDialogOpen = false;
    QString _portText;
    bool _isSavingPort = false;
};

}  // namespace app
