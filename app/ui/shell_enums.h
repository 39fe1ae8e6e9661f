#pragma once

#include <QString>

namespace app {

// Why the pages that show account data must load it again.
enum class SubscriptionEventType { purchased };

// The class of device the module runs on; this platform is always a desktop.
enum class DeviceType { desktop };

// The states of the update dialog, in order.
enum class UpdateState { info, downloading, downloaded, readyToInstall, installing, error };

// The text forms that log lines use: the type name, a point and the value name ("UpdateState.info").
QString enumText(SubscriptionEventType value);
QString enumText(DeviceType value);
QString enumText(UpdateState value);

}  // namespace app
