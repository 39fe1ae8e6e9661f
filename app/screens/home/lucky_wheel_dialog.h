#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace app {

// The prize wheel that reveals a lucky check-in: six segments, one with the real result, spun for
// 4 s so that the real segment stops under the pointer at 12 o'clock. The view draws and animates
// it; this model holds the segments, the end angle and the texts.
class LuckyWheelDialog : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LuckyWheelDialogModel)
    Q_PROPERTY(QStringList labels READ labels WRITE setLabels NOTIFY changed)
    Q_PROPERTY(int realIndex READ realIndex WRITE setRealIndex NOTIFY changed)
    Q_PROPERTY(qint64 traffic READ traffic WRITE setTraffic NOTIFY changed)
    // Where the rotation ends, in degrees clockwise.
    Q_PROPERTY(double endAngle READ endAngleDegrees NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(bool isGain READ isGain NOTIFY changed)
    // The dark theme's surface colours, for the background gradient and the rim.
    Q_PROPERTY(QColor darkSurface READ darkSurface CONSTANT)
    Q_PROPERTY(QColor darkSurfaceVariant READ darkSurfaceVariant CONSTANT)

public:
    // Uniform numbers in [0, 1).
    using RandomSource = std::function<double()>;

    explicit LuckyWheelDialog(QObject* parent = nullptr);

    QStringList labels() const { return _labels; }
    void setLabels(const QStringList& labels);
    int realIndex() const { return _realIndex; }
    void setRealIndex(int index);
    qint64 traffic() const { return _traffic; }
    void setTraffic(qint64 traffic);
    double endAngleDegrees() const;
    bool done() const { return _done; }
    QString resultText() const { return resultText(_traffic); }
    bool isGain() const { return _traffic >= 0; }
    QColor darkSurface() const;
    QColor darkSurfaceVariant() const;

    // The number of extra full turns (0, 1 or 2) comes from this source; drawn once, when the first
    // angle is asked for.
    void setRandomSource(RandomSource source);

    // The spin has ended: sets done and emits completed, only the first time.
    Q_INVOKABLE void finish();

    // The status line at the spin's linear progress p (0 to 1).
    Q_INVOKABLE static QString statusText(double progress);
    // The label colour: green for a gain ("+..."), red otherwise.
    Q_INVOKABLE static QColor labelColor(const QString& label);
    // The end angle in radians: (3 + k) full turns less the angle from 12 o'clock to the middle of
    // segment `index` of `count`.
    static double endAngle(int index, int count, int extraTurns);
    // "+1.50 GB", "-256.00 MB": the signed result in GB, below 1 GB in MB.
    static QString resultText(qint64 traffic);

signals:
    void changed();
    void completed();

private:
    int extraTurns() const;

    QStringList _labels;
    int _realIndex = 0;
    qint64 _traffic = 0;
    bool _done = false;
    RandomSource _random;
    mutable int _extraTurns = -1;
};

}  // namespace app
