#pragma once

#include "panel/api_result.h"
#include "panel/invite_data.h"
#include "panel/sspanel_user.h"
#include "ui/row_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

// The invitation page "邀请返利" (route "/invite"): commission rate and statistics, the programme's
// rules, the invitation codes with their invite links, and on V2Board-style panels code generation,
// the transfer of commission to the balance and the withdrawal application. On SSPanel Metron it
// only reads the panel's invitation information. The two dialogs are state of this page.
class InviteScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(InviteScreenModel)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    Q_PROPERTY(bool transferring READ transferring NOTIFY changed)
    Q_PROPERTY(bool withdrawing READ withdrawing NOTIFY changed)
    Q_PROPERTY(bool isSSPanel READ isSSPanel CONSTANT)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QString firstCellLabel READ firstCellLabel CONSTANT)
    Q_PROPERTY(QString firstCellValue READ firstCellValue NOTIFY changed)
    Q_PROPERTY(QString pendingText READ pendingText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool showCommissionCard READ showCommissionCard NOTIFY changed)
    Q_PROPERTY(qint64 availableCommission READ availableCommission NOTIFY changed)
    Q_PROPERTY(QString availableText READ availableText NOTIFY changed)
    Q_PROPERTY(bool transferEnabled READ transferEnabled NOTIFY changed)
    Q_PROPERTY(bool withdrawEnabled READ withdrawEnabled NOTIFY changed)
    Q_PROPERTY(QString withdrawSubtitle READ withdrawSubtitle NOTIFY changed)
    // [{number, text}] of the rules card.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY changed)
    Q_PROPERTY(RowListModel* codes READ codes CONSTANT)
    // Transfer dialog "佣金划转".
    Q_PROPERTY(bool transferDialogOpen READ transferDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString transferAmount READ transferAmount WRITE setTransferAmount NOTIFY dialogChanged)
    Q_PROPERTY(QString transferAvailableText READ transferAvailableText NOTIFY dialogChanged)
    // Withdraw dialog "申请提现".
    Q_PROPERTY(bool withdrawDialogOpen READ withdrawDialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(QStringList withdrawMethods READ withdrawMethods NOTIFY dialogChanged)
    Q_PROPERTY(QString selectedMethod READ selectedMethod NOTIFY dialogChanged)
    Q_PROPERTY(QString withdrawAccount READ withdrawAccount WRITE setWithdrawAccount NOTIFY dialogChanged)
    Q_PROPERTY(QString withdrawAccountHint READ withdrawAccountHintText NOTIFY dialogChanged)
    Q_PROPERTY(QString withdrawAvailableText READ withdrawAvailableText NOTIFY dialogChanged)

public:
    static constexpr qint64 kDefaultWithdrawLimit = 10000;  // cents

    explicit InviteScreen(QObject* parent = nullptr);

    bool loading() const { return _loading; }
    bool generating() const { return _generating; }
    bool transferring() const { return _transferring; }
    bool withdrawing() const { return _withdrawing; }
    bool isSSPanel() const { return _ssPanel; }
    QString rateText() const;
    QString firstCellLabel() const;
    QString firstCellValue() const;
    QString pendingText() const;
    QString totalText() const;
    bool showCommissionCard() const;
    qint64 availableCommission() const;
    QString availableText() const;
    bool transferEnabled() const;
    bool withdrawPossible() const;
    qint64 withdrawMinimum() const;
    bool withdrawEnabled() const;
    QString withdrawSubtitle() const;
    QVariantList rules() const;
    // The rules card: number and text of each row.
    QList<std::pair<QString, QString>> ruleRows() const;
    RowListModel* codes() { return &_codes; }
    const std::optional<InviteData>& data() const { return _data; }

    bool transferDialogOpen() const { return _transferDialogOpen; }
    QString transferAmount() const { return _transferAmount; }
    void setTransferAmount(const QString& text);
    QString transferAvailableText() const;
    bool withdrawDialogOpen() const { return _withdrawDialogOpen; }
    QStringList withdrawMethods() const { return _dialogMethods; }
    QString selectedMethod() const { return _selectedMethod; }
    QString withdrawAccount() const { return _withdrawAccount; }
    void setWithdrawAccount(const QString& text);
    QString withdrawAccountHintText() const { return withdrawAccountHint(_selectedMethod); }
    QString withdrawAvailableText() const;

    // The page came up: loads without waiting.
    Q_INVOKABLE void start();
    // The header's refresh button and pull-to-refresh.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void generate();
    Q_INVOKABLE void openTransferDialog();
    Q_INVOKABLE void openWithdrawDialog();
    Q_INVOKABLE void showTransferDialog(qint64 available);
    Q_INVOKABLE void showWithdrawDialog(qint64 available, const QStringList& methods);
    // "确认划转": false while the dialog stays open.
    Q_INVOKABLE bool confirmTransfer();
    Q_INVOKABLE void cancelTransfer();
    Q_INVOKABLE void selectWithdrawMethod(const QString& method);
    // "申请提现" in the dialog: false while the dialog stays open.
    Q_INVOKABLE bool confirmWithdraw();
    Q_INVOKABLE void cancelWithdraw();
    Q_INVOKABLE void copyCode(const QString& code);
    Q_INVOKABLE void copyLink(const QString& text);
    Q_INVOKABLE void shareLink(const QString& link);
    Q_INVOKABLE void back();

    QCoro::Task<> load();
    QCoro::Task<> loadSSPanel();
    QCoro::Task<> generateCode();
    QCoro::Task<> transfer(qint64 amount);
    QCoro::Task<> withdraw(QString method, QString account);

    // "¥12.34"; "¥0.00" for none.
    static QString formatAmount(std::optional<qint64> cents);
    static QString withdrawAccountHint(const QString& method);
    // USDT first, the others in their order.
    static QStringList orderWithdrawMethods(const QStringList& methods);
    // The share text of one link.
    static QString shareText(const QString& link);
    // The links under one code: [{title, link, position}] in the configured order, and which card
    // shows them ("card", "list" or "" for none).
    static QVariantList inviteLinks(const QString& code);
    static QString linkVariant();
    static InviteData fromSSPanel(const SSPanelInviteInfo& info);

signals:
    void changed();
    void dialogChanged();

private:
    void setDialogOpen(bool& open, bool value);
    void setDialogText(QString& field, const QString& text);
    void setData(InviteData data);
    void rebuildCodes();
    // One commission request (a transfer or a withdrawal) with its busy flag up: a success shows
    // `success` and runs `done`; a refusal shows the panel's message (`failure` when it gives none),
    // a network error the network problem.
    QCoro::Task<> commissionRequest(bool InviteScreen::*busy, std::function<QCoro::Task<ApiResult<bool>>()> request,
                                    QString success, QString failure, std::function<void()> done);

    bool _ssPanel = false;
    bool _loading = true;
    bool _generating = false;
    bool _transferring = false;
    bool _withdrawing = false;
    std::optional<InviteData> _data;
    std::optional<SSPanelInviteInfo> _ssInfo;
    RowListModel _codes;

    bool _transferDialogOpen = false;
    qint64 _transferAvailable = 0;
    QString _transferAmount;
    bool _withdrawDialogOpen = false;
    qint64 _withdrawAvailable = 0;
    QStringList _dialogMethods;
    QString _selectedMethod;
    QString _withdrawAccount;
};

}  // namespace app
