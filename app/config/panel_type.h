#pragma once

#include "config/config_json.h"

#include <QString>

namespace app {

// The kind of panel the client talks to; configuration key "panelType".
enum class PanelType { v2board, v2boardRuel, quorrel, xboard, sspanelMetron };

// Reads the value of "panelType": absent or null is `v2board`; a text is lower-cased (not trimmed)
// and matched exactly; an unknown text is `v2board`; any other value raises.
PanelType panelTypeFromConfigValue(const Json& value);
// The text written back: "v2board_ruel" for `v2boardRuel`, else the value's name in lower case.
QString panelTypeJsonValue(PanelType type);
// The value's name ("sspanelMetron").
QString panelTypeName(PanelType type);
// "PanelType.<name>".
QString toString(PanelType type);

}  // namespace app
