/*
 * Works out where the prize wheel stops and which texts and colours go with it. The view sets the
 * labels, the real index and the traffic, then reads the end angle, which combines them with a
 * random number of extra turns. When the animation is over it calls finish(), which marks the
 * model done and emits completed().
 */
#include "lucky_wheel_dialog.h"

#include "state/vemra_theme.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app {

LuckyWheelDialog::LuckyWheelDialog(QObject* parent)
    : QObject(parent)
    , _random([] { return QRandomGenerator::global()->generateDouble(); })
{
}

void LuckyWheelDialog::setLabels(const QStringList& labels)
{
    if (labels == _labels)
        return;
    _labels = labels;
    emit changed();
}

void LuckyWheelDialog::setRealIndex(int index)
{
    if (index == _realIndex)
        return;
    _realIndex = index;
    emit changed();
}

void LuckyWheelDialog::setTraffic(qint64 traffic)
{
    if (traffic == _traffic)
        return;
    _traffic = traffic;
    emit changed();
}

QColor LuckyWheelDialog::darkSurface() const
{
    return VemraTheme::darkSurface();
}

QColor LuckyWheelDialog::darkSurfaceVariant() const
{
    return VemraTheme::darkSurfaceVariant();
}

void LuckyWheelDialog::setRandomSource(RandomSource source)
{
    _random = std::move(source);
    // Forgets the turns already drawn, so that the next angle uses the new source.
    _extraTurns = -1;
}

int LuckyWheelDialog::extraTurns() const
{
    // Drawn once and kept, because a second draw would move the end angle between two reads. A
    // number of 0.7 gives floor(2.1) = 2; the clamp holds the result at 2 even if a source returns
    // 1.0.
    if (_extraTurns < 0)
        _extraTurns = std::clamp(static_cast<int>(std::floor(_random() * 3)), 0, 2);
    return _extraTurns;
}

double LuckyWheelDialog::endAngleDegrees() const
{
    const int count = std::max(1, static_cast<int>(_labels.size()));
    return endAngle(_realIndex, count, extraTurns()) * 180 / std::numbers::pi;
}

double LuckyWheelDialog::endAngle(int index, int count, int extraTurns)
{
    const double segment = 2 * std::numbers::pi / std::max(1, count);
    // Index 1 of 6 with no extra turns: a segment is 60°, its middle lies at 90°, so the wheel
    // turns 1080° - 90° = 990°. That is 270° past two full turns, which carries the middle from
    // 90° to 360°, the top.
    return 2 * std::numbers::pi * (3 + extraTurns) - (index * segment + segment / 2);
}

void LuckyWheelDialog::finish()
{
    if (_done)
        return;
    // Set before the signals, so that a handler that calls finish() again returns at the test
    // above.
    _done = true;
    emit changed();
    emit completed();
}

QString LuckyWheelDialog::statusText(double progress)
{
    if (progress < 0.3)
        return QStringLiteral("转盘启动中...");
    if (progress < 0.7)
        return QStringLiteral("🔥 转盘飞速旋转！");
    if (progress < 0.95)
        return QStringLiteral("⏳ 即将揭晓...");
    return QStringLiteral("🎉 恭喜你！");
}

QColor LuckyWheelDialog::labelColor(const QString& label)
{
    return label.startsWith(QLatin1Char('+')) ? QColor(0x10B981) : QColor(0xEF4444);
}

QString LuckyWheelDialog::resultText(qint64 traffic)
{
    // Converting to double before taking the absolute value avoids the overflow that the smallest
    // qint64 would cause. The unit is 1024³ bytes, so 1610612736 gives 1.5.
    const double gb = std::abs(static_cast<double>(traffic)) / 1073741824.0;
    const QString sign = traffic >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    if (gb >= 1)
        return sign + QString::number(gb, 'f', 2) + QStringLiteral(" GB");
    return sign + QString::number(gb * 1024, 'f', 2) + QStringLiteral(" MB");
}

}  // namespace app
