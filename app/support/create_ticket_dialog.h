#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace app {

// The page "创建工单": subject, priority (V2Board-style panels only) and description of a new
// ticket. It closes with true once the panel created the ticket.
class CreateTicketDialog : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CreateTicketDialogModel)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    // 0 低, 1 中, 2 高.
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY changed)
    Q_PROPERTY(bool showsLevel READ showsLevel CONSTANT)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)

public:
    explicit CreateTicketDialog(QObject* parent = nullptr);

    QString subject() const { return _subject; }
    void setSubject(const QString& subject);
    QString message() const { return _message; }
    void setMessage(const QString& message);
    int level() const { return _level; }
    void setLevel(int level);
    bool showsLevel() const;
    bool isSubmitting() const { return _isSubmitting; }

    // The label and colour of a priority level.
    Q_INVOKABLE static QString levelLabel(int level);
    Q_INVOKABLE static QColor levelColor(int level);

    // The "提交工单" button; ignored while a submission runs.
    Q_INVOKABLE void startSubmit();
    QCoro::Task<> submit();

signals:
    void changed();

private:
    QString _subject;
    QString _message;
    int _level = 1;
    bool _isSubmitting = false;
};

}  // namespace app
