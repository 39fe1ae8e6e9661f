#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace app {

}  // namespace app
#include "platform/clock.h"
namespace app {

// Short messages over the current page: plain for 3 s, success (with a check mark) for 3 s, or
// loading until dismissed. One toast shows at a time; a new one replaces it. The root view presents
// the current toast; view-models call this service and tests read what it showed.
class ToastService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)

public:
    enum Kind { Plain, Success, Loading };
    Q_ENUM(Kind)

    struct Record {
        Kind kind;
        QString text;
    };

    static constexpr std::chrono::milliseconds kShowTime{3000};

    static ToastService* create(QQmlEngine*, QJSEngine*);
    static ToastService& instance();

    // Each gives the toast's id, for dismiss().
    Q_INVOKABLE int show(const QString& text);
    // A plain toast that stays for another time than the usual 3 s.
    int show(const QString& text, std::chrono::milliseconds duration);
    Q_INVOKABLE int showSuccess(const QString& text);
    Q_INVOKABLE int showLoading(const QString& text);
    // Removes the toast with that id when it is still shown; id 0 removes whatever is shown.
    Q_INVOKABLE void dismiss(int id = 0);

    bool visible() const { return _currentId != 0; }
    QString text() const { return _text; }
    Kind kind() const { return _kind; }
    int currentId() const { return _currentId; }

    // What was shown, oldest first (the last 100); tests read and clear it.
    const QList<Record>& history() const { return _history; }
    bool hasShown(const QString& text) const;
    void reset();

signals:
    void changed();

private:
    explicit ToastService(QObject* parent = nullptr);
    int present(Kind kind, const QString& text, std::chrono::milliseconds duration = kShowTime);

    int _nextId = 1;
    int _currentId = 0;
    QString _text;
    Kind _kind = Plain;
    QList<Record> _history;
    std::unique_ptr<ClockTimer> _timer;
};

// A bar at the bottom of the page with a short text, used when a link cannot be opened or an image
// cannot be saved. Shows for 4 s on its dark grey, or on the colour its caller gives; a new one
// replaces it.
class SnackBarService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kShowTime{4000};
    static constexpr QRgb kDefaultBackground = 0xFF323232;

    static SnackBarService* create(QQmlEngine*, QJSEngine*);
    static SnackBarService& instance();

    Q_INVOKABLE void show(const QString& text);
    void show(const QString& text, const QColor& background);
    Q_INVOKABLE void dismiss();

    bool visible() const { return _visible; }
    QString text() const { return _text; }
    QColor background() const { return _background; }
    const QStringList& history() const { return _history; }
    void reset();

signals:
    void changed();

private:
    explicit SnackBarService(QObject* parent = nullptr);

    bool _visible = false;
    QString _text;
    QColor _background{kDefaultBackground};
    QStringList _history;
    std::unique_ptr<ClockTimer> _timer;
};

}  // namespace app
