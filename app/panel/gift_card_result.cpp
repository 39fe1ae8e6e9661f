/*
 * Turns what a redeemed gift card gave, a type number and a JSON value, into text for the user.
 */
#include "panel/gift_card_result.h"

namespace app {

using namespace PanelJson;

QString giftCardRewardMessage(qint64 rewardType, const Json& rewardValue)
{
    switch (rewardType) {
    case 1:
        if (!rewardValue.is_number())
            throw ModelReadError("gift card balance must be a number");
        // The balance arrives in hundredths: 1250 is shown as ¥12.50.
        return QStringLiteral("💰 余额增加 ¥") + QString::number(rewardValue.get<double>() / 100.0, 'f', 2);
    case 2:
        return QStringLiteral("📅 有效期延长 ") + textForm(rewardValue) + QStringLiteral(" 天");
    case 3:
        return QStringLiteral("📶 流量增加 ") + textForm(rewardValue) + QStringLiteral("GB");
    case 4:
        return QStringLiteral("🔄 流量已重置，本月已用流量清零");
    case 5:
        return QStringLiteral("🎉 恭喜！套餐已开通");
    // A type not listed above still gets a general success text and ignores the value.
    default:
        return QStringLiteral("✅ 礼品卡兑换成功");
    }
}

QString giftCardRewardLine(const Json& element)
{
    // An object without a type gives a line that starts with the colon.
    if (element.is_object())
        return text(element, "type").value_or(QString()) + QStringLiteral(": ") + textForm(member(element, "value"));
    return textForm(element);
}

}  // namespace app
