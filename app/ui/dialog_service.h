#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace app {

class AnswerLatch;

// One button of a dialog; choosing it answers the dialog with its id. Its look: plain text, red text
// (an irreversible step), orange text (a step with a side effect), or a filled button in the primary
// colour or in red.
struct DialogAction {
    enum Style { Text, Filled, Danger, Warning, FilledDanger };
    QString id;
    QString label;
    Style style = Text;
};

// What a dialog shows. A dialog with `content` set shows that QML component as its body (given
// `properties` and `dialogId`), which answers through DialogService.answer itself.
struct DialogRequest {
    QString title;
    QString message;
    QList<DialogAction> actions;
    bool dismissible = true;  // a tap outside closes it without an answer
    QUrl content;
    QVariantMap properties;
    bool bottomSheet = false;  // comes up from the bottom edge instead of the middle
    // The body covers the whole window and draws its own backdrop (no panel, no dimming): a preview
    // over everything, a sheet with a barrier of its own.
    bool fullWindow = false;
    // The panel of a dialog in the middle: this share of the window's width (0: the window less 48 px),
    // at most `maxWidth`, and at most this share of the window's height (0: the window less 40 px).
    double widthShare = 0;
    int maxWidth = 340;
    double maxHeightShare = 0;
    // The dimming behind it; black at 50 % when not given.
    QColor barrierColor;
};

// The open dialogs, oldest first, for the view. Roles: dialogId, title, message, actions
// ([{id, label, filled, style}], style one of "text", "filled", "danger", "warning", "filledDanger"),
// dismissible, content, properties, bottomSheet, frame ({fullWindow, widthShare, maxWidth,
// maxHeightShare, barrierColor}).
class DialogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DialogIdRole = Qt::UserRole + 1, TitleRole, MessageRole, ActionsRole, DismissibleRole, ContentRole,
                PropertiesRole, BottomSheetRole, FrameRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void append(int id, const DialogRequest& request);
    void removeId(int id);
    void setDismissible(int id, bool dismissible);

private:
    QList<std::pair<int, DialogRequest>> rows;
};

// Dialogs for decisions and warnings. A view-model awaits open() and gets the answer: the id of the
// chosen action, the value a custom body gave, or an invalid QVariant when the dialog was dismissed.
// The root view shows the open dialogs, newest on top; tests answer them directly.
class DialogService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The open dialogs, oldest first.
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)

public:
    static DialogService* create(QQmlEngine*, QJSEngine*);
    static DialogService& instance();

    QCoro::Task<QVariant> open(DialogRequest request);
    // Two buttons; true only when the confirming one was chosen.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel = QStringLiteral("确定"),
                              QString cancelLabel = QStringLiteral("取消"));
    // One button that closes it.
    QCoro::Task<> alert(QString title, QString message, QString buttonLabel = QStringLiteral("我知道了"));

    // Closes the dialog with this answer; unknown ids are ignored.
    Q_INVOKABLE void answer(int id, const QVariant& result);
    // A tap outside: closes the dialog without an answer when it allows that.
    Q_INVOKABLE void dismiss(int id);
    // Whether a tap outside closes the dialog from now on (a dialog whose state decides it).
    void setDismissible(int id, bool dismissible);

    QAbstractListModel* model() { return &_model; }
    QList<int> openIds() const;
    int topId() const;  // 0 when none is open
    DialogRequest request(int id) const;
    // Answers the newest open dialog by the label of one of its actions; false when there is none.
    bool choose(const QString& actionLabel);
    // Closes every open dialog without an answer (tests start clean with it).
    void reset();

signals:
    void dialogsChanged();
    void opened(int id);

private:
    explicit DialogService(QObject* parent = nullptr);

    struct Entry {
        int id = 0;
        DialogRequest request;
        QPointer<AnswerLatch> latch;
    };

    QList<Entry> _entries;
    DialogListModel _model;
    int _nextId = 1;
};

}  // namespace app
