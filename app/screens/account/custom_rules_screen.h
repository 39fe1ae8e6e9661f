#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>

namespace app {

// The editor of the user's own routing rules ("自定义分流规则"): the local rule text and the remote
// rule lists by URL, over CustomRulesService. After each successful change it tells its listeners
// (rulesChanged) and has a running proxy load the new rules. A remote list opens in the rule list
// sheet with a search that highlights the matches. Shown by the advanced settings page through the
// named route "/custom-rules".
class CustomRulesScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CustomRulesScreenModel)
    // The sheet's layer in the dialog service; closing the editor closes it.
    Q_PROPERTY(int dialogId READ dialogId WRITE setDialogId NOTIFY changed)
    Q_PROPERTY(QString localRulesText READ localRulesText WRITE setLocalRulesText NOTIFY changed)
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY changed)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY changed)
    Q_PROPERTY(QString urlError READ urlError NOTIFY changed)
    Q_PROPERTY(bool isAddingUrl READ isAddingUrl NOTIFY changed)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    // One entry per remote URL in list order: {url, label, count}.
    Q_PROPERTY(QVariantList remoteSources READ remoteSources NOTIFY changed)
    // The rule list sheet: open, its URL, the search text, the shown rules as rich text with the
    // matches highlighted, "shown/total", and the text shown when nothing is.
    Q_PROPERTY(bool ruleListOpen READ ruleListOpen NOTIFY ruleListChanged)
    Q_PROPERTY(QString ruleListUrl READ ruleListUrl NOTIFY ruleListChanged)
    Q_PROPERTY(QString ruleListQuery READ ruleListQuery WRITE setRuleListQuery NOTIFY ruleListChanged)
    Q_PROPERTY(QStringList ruleListRows READ ruleListRows NOTIFY ruleListChanged)
    Q_PROPERTY(QString ruleListCount READ ruleListCount NOTIFY ruleListChanged)
    Q_PROPERTY(QString ruleListEmptyText READ ruleListEmptyText NOTIFY ruleListChanged)

public:
    explicit CustomRulesScreen(QObject* parent = nullptr);

    // Shows the editor as a sheet over the current page; resumes when it has closed.
    static QCoro::Task<> openCustomRules();

    // The chip of a remote list: host + " (" + count + ")"; the whole URL when it names no host.
    static QString sourceLabel(const QString& url, int count);
    // The rules whose lower-case form holds the lower-case query, in list order (all for "").
    static QStringList filterRules(const QStringList& rules, const QString& query);
    // A rule as rich text: every match of the query, left to right and never overlapping, in its own
    // characters on a yellow mark; everything escaped first.
    static QString highlight(const QString& rule, const QString& query);

    QString localRulesText() const { return _localRulesText; }
    void setLocalRulesText(const QString& text);
    bool hasUnsavedEdits() const;
    QString urlText() const { return _urlText; }
    // Every change of the URL clears a shown error.
    void setUrlText(const QString& text);
    QString urlError() const { return _urlError; }
    bool isAddingUrl() const { return _isAddingUrl; }
    bool isRefreshing() const { return _isRefreshing; }
    QVariantList remoteSources() const;

    bool ruleListOpen() const { return _ruleListOpen; }
    QString ruleListUrl() const { return _ruleListUrl; }
    QString ruleListQuery() const { return _ruleListQuery; }
    void setRuleListQuery(const QString& query);
    QStringList ruleListRows() const;
    QString ruleListCount() const;
    QString ruleListEmptyText() const;

    // The buttons and icons; each runs on its own.
    Q_INVOKABLE void saveLocalRules() { _saveLocalRules(); }
    Q_INVOKABLE void clearLocalRules() { _clearLocalRules(); }
    Q_INVOKABLE void addRemoteRuleUrl() { _addRemoteRuleUrl(); }
    Q_INVOKABLE void removeRemoteRuleUrl(const QString& url) { _removeRemoteRuleUrl(url); }
    Q_INVOKABLE void refreshRemoteRules() { _refreshRemoteRules(); }
    // The sheet's address, shown over the advanced settings page as a layer of the dialog service.
    static constexpr const char* kSheetPage = "qrc:/Pendrix/Account/CustomRulesScreen.qml";

    int dialogId() const { return _dialogId; }
    void setDialogId(int id)
    {
        if (_dialogId == id)
            return;
        _dialogId = id;
        emit changed();
    }

    // The close icon, a tap outside or a back press: asks before unsaved local rules are dropped.
    Q_INVOKABLE void requestClose() { _requestClose(); }

    Q_INVOKABLE void openRuleList(const QString& url);
    Q_INVOKABLE void closeRuleList();
    Q_INVOKABLE void copyRuleListUrl();
    Q_INVOKABLE void copyAllRules();

    QCoro::Task<> _saveLocalRules();
    QCoro::Task<> _clearLocalRules();
    QCoro::Task<> _addRemoteRuleUrl();
    QCoro::Task<> _removeRemoteRuleUrl(QString url);
    QCoro::Task<> _refreshRemoteRules();
    // Gives whether the editor closed.
    QCoro::Task<bool> _requestClose();

signals:
    void changed();
    void ruleListChanged();
    // After each successful change of the rules.
    void rulesChanged();

private:
    int _dialogId = 0;
    void notifyRulesChanged();
    void showFailure(const QString& text, const std::exception& error);

    QString _localRulesText;
    QString _urlText;
    QString _urlError;
    bool _isAddingUrl = false;
    bool _isRefreshing = false;
    bool _ruleListOpen = false;
    QString _ruleListUrl;
    QStringList _ruleListRules;
    QString _ruleListQuery;
};

}  // namespace app
