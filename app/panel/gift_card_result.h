#pragma once

#include "panel/panel_json.h"

#include <QString>

namespace app {

// The outcome of a gift-card redemption: whether it worked and the text shown to the user.
struct GiftCardResult {
    bool success = false;
    QString message;
};

// The text of what a redeemed gift card gave (by reward type). Raises ModelReadError for type 1
// when the value is not a number.
QString giftCardRewardMessage(qint64 rewardType, const PanelJson::Json& rewardValue);
// One line of a reward list: "<type>: <value>" for an object, else the element's text form.
QString giftCardRewardLine(const PanelJson::Json& element);

}  // namespace app
