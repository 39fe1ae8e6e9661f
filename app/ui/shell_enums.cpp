/*
 * Turns enum values into fixed log texts, one overload for each enum, with an "unknown" text for a
 * value that matches no case.
 */
#include "ui/shell_enums.h"

namespace app {

QString enumText(SubscriptionEventType value)
{
    // There is no default label, so a compiler can warn when a new enumerator has no case here.
    switch (value) {
    case SubscriptionEventType::purchased:
        return QStringLiteral("SubscriptionEventType.purchased");
    }
    return QStringLiteral("SubscriptionEventType.unknown");
}

QString enumText(DeviceType value)
{
    switch (value) {
    case DeviceType::desktop:
        return QStringLiteral("DeviceType.desktop");
    }
    return QStringLiteral("DeviceType.unknown");
}

QString enumText(UpdateState value)
{
    switch (value) {
    case UpdateState::info:
        return QStringLiteral("UpdateState.info");
    case UpdateState::downloading:
        return QStringLiteral("UpdateState.downloading");
    case UpdateState::downloaded:
        return QStringLiteral("UpdateState.downloaded");
    case UpdateState::readyToInstall:
        return QStringLiteral("UpdateState.readyToInstall");
    case UpdateState::installing:
        return QStringLiteral("UpdateState.installing");
    case UpdateState::error:
        return QStringLiteral("UpdateState.error");
    }
    // Reached only by a number cast to the enum that names none of its values.
    return QStringLiteral("UpdateState.unknown");
}

}  // namespace app
