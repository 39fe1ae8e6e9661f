#pragma once

#include "panel/user_api.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

// The check-in page "签到": the daily check-in, and the lucky check-in that stakes an amount of
// traffic and reveals the result on the lucky wheel, which then takes the place of the content. The
// calls and the once-a-day state belong to the user state; the page follows its changes.
class CheckinScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CheckinScreenModel)
    Q_PROPERTY(bool isDailyRunning READ isDailyRunning NOTIFY changed)
    Q_PROPERTY(bool isLuckyRunning READ isLuckyRunning NOTIFY changed)
    Q_PROPERTY(QString outcomeText READ outcomeText NOTIFY changed)
    Q_PROPERTY(bool hasOutcome READ hasOutcome NOTIFY changed)
    Q_PROPERTY(bool outcomeSuccess READ outcomeSuccess NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString unit READ unit NOTIFY changed)
    Q_PROPERTY(QString previousUnit READ previousUnit NOTIFY changed)
    Q_PROPERTY(bool wheelShown READ wheelShown NOTIFY changed)
    Q_PROPERTY(qint64 wheelTraffic READ wheelTraffic NOTIFY changed)
    Q_PROPERTY(QStringList wheelLabels READ wheelLabels NOTIFY changed)
    Q_PROPERTY(int realIndex READ realIndex NOTIFY changed)
    Q_PROPERTY(bool hasCheckedInToday READ hasCheckedInToday NOTIFY changed)
    Q_PROPERTY(bool luckyAvailable READ luckyAvailable NOTIFY changed)
    Q_PROPERTY(QString dailySubtitle READ dailySubtitle NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    // Buttons, amount field and unit selector take input only while this holds.
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(QString dailyButtonText READ dailyButtonText NOTIFY changed)
    Q_PROPERTY(QString luckyButtonText READ luckyButtonText NOTIFY changed)
    Q_PROPERTY(bool showCheckedInNote READ showCheckedInNote NOTIFY changed)
    Q_PROPERTY(bool showRuleNote READ showRuleNote NOTIFY changed)

public:
    // Uniform numbers in [0, 1).
    using RandomSource = std::function<double()>;

    explicit CheckinScreen(QObject* parent = nullptr);

    bool isDailyRunning() const { return _dailyRunning; }
    bool isLuckyRunning() const { return _luckyRunning; }
    QString outcomeText() const { return _outcomeText.value_or(QString()); }
    bool hasOutcome() const { return _outcomeText.has_value(); }
    bool outcomeSuccess() const { return _outcomeSuccess.value_or(false); }
    QString amount() const { return _amount; }
    void setAmount(const QString& amount);
    QString unit() const { return _unit; }
    QString previousUnit() const { return _previousUnit; }
    bool wheelShown() const { return _wheelShown; }
    qint64 wheelTraffic() const { return _wheelTraffic.value_or(0); }
    QStringList wheelLabels() const { return _wheelLabels; }
    int realIndex() const { return _realIndex; }
    bool hasCheckedInToday() const;
    bool luckyAvailable() const;
    QString dailySubtitle() const;
    QString remainingText() const;
    bool controlsEnabled() const;
    QString dailyButtonText() const;
    QString luckyButtonText() const;
    bool showCheckedInNote() const;
    bool showRuleNote() const;

    // The decoys and the real index are drawn from this source (default: the process's generator).
    void setRandomSource(RandomSource source) { _random = std::move(source); }

    // The buttons, the unit selector and the header's back button.
    Q_INVOKABLE void startDailyCheckin();
    Q_INVOKABLE void startLuckyCheckin();
    Q_INVOKABLE void selectUnit(const QString& unit);
    Q_INVOKABLE void back();
    // The wheel has stopped.
    Q_INVOKABLE void wheelFinished();

    QCoro::Task<> dailyCheckin();
    QCoro::Task<> luckyCheckin();

    // Six labels: five decoys around the stake and the real result at `realIndex`, which is drawn too.
    static QStringList buildWheelLabels(qint64 traffic, double amount, const QString& unit, const RandomSource& random,
                                        int& realIndex);
    // "+1.50GB", "-256.00MB": a signed amount in GB, below 1 GB in MB.
    static QString wheelLabel(double gb);

signals:
    void changed();

private:
    void setOutcome(std::optional<QString> text, std::optional<bool> success);

    bool _dailyRunning = false;
    bool _luckyRunning = false;
    std::optional<QString> _outcomeText;
    std::optional<bool> _outcomeSuccess;
    QString _amount;
    QString _unit = QStringLiteral("GB");
    QString _previousUnit = QStringLiteral("GB");
    bool _wheelShown = false;
    std::optional<qint64> _wheelTraffic;
    QStringList _wheelLabels;
    int _realIndex = 0;
    RandomSource _random;
};

}  // namespace app
