#pragma once

#include "panel/notice.h"
#include "ui/row_list_model.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

// One notice, or a sequence of notices paged one after the other: the title with the position, the
// date, the header image, the body as blocks, the tag chips and the button that moves on or closes.
class NoticeDetailDialog : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NoticeDetailDialogModel)
    QML_UNCREATABLE("made by the notice bell")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    // {kind, html, heading, quote, code} or {kind: "image", url, width, height}; see NoticeContent.
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY changed)
    // [{text, color, icon}] of the tags that are not "弹窗" tags.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)

public:
    using ReadCallback = std::function<void(const Notice&)>;

    // A sequence (`notices` given) tells `onRead` of each notice as it is shown, the first at once.
    NoticeDetailDialog(Notice notice, std::optional<QList<Notice>> notices, ReadCallback onRead,
                       QObject* parent = nullptr);

    int index() const { return _index; }
    const Notice& current() const { return _sequence.at(_index); }
    QString title() const;
    QString dateText() const;
    // The header picture: an http or https address, else none.
    QString imageUrl() const;
    QString buttonText() const;
    bool hasNext() const;
    QVariantList blocks() const;
    QVariantList chips() const;

    // Shows the notices one after the other in a dialog that a tap outside does not close; nothing
    // for an empty list. Resumes when it has closed.
    static QCoro::Task<> showList(QList<Notice> notices, ReadCallback onRead);
    // Shows one notice in a dialog that a tap outside closes.
    static QCoro::Task<> showSingle(Notice notice);

    // The button: the next notice, or false when the dialog is to close.
    Q_INVOKABLE bool next();
    // An image of the notice: shown in the image preview, above the dialog.
    Q_INVOKABLE static void openImage(const QString& url);
    // A link in the body: opened in the browser when it is a web link, else only logged.
    Q_INVOKABLE static void openLink(const QString& url);

    // The colour and icon of a tag by the first group whose word it contains.
    static QColor tagColor(const QString& tag);
    static int tagIcon(const QString& tag);

signals:
    void changed();

private:
    QList<Notice> _sequence;
    bool _isSequence = false;
    ReadCallback _onRead;
    int _index = 0;
    // The blocks of the notice shown, read once for it.
    mutable QVariantList _blocks;
    mutable int _blocksIndex = -1;
};

}  // namespace app
