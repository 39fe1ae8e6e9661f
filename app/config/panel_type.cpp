/*
 * Converts the panel type between its enum, its configuration text and its display name. Reading
 * and writing are paired: whatever panelTypeJsonValue writes has to be matched by
 * panelTypeFromConfigValue.
 */
#include "config/panel_type.h"

namespace app {

PanelType panelTypeFromConfigValue(const Json& value)
{
    // Lower-casing comes first, so the comparisons below must be with lower-case texts:
    // "V2Board_Ruel" matches as "v2board_ruel".
    const QString text = ConfigJson::optText(value, "panelType").value_or(QStringLiteral("v2board")).toLower();
    if (text == QLatin1String("quorrel"))
        return PanelType::quorrel;
    if (text == QLatin1String("xboard"))
        return PanelType::xboard;
    // The first spelling is the written form, the second the lower-cased enum name.
    if (text == QLatin1String("v2board_ruel") || text == QLatin1String("v2boardruel"))
        return PanelType::v2boardRuel;
    // "sspanelmetron" is the written form of the type, so that a written document reads back the same.
    if (text == QLatin1String("sspanel") || text == QLatin1String("sspanel-metron") || text == QLatin1String("sspanel_metron")
        || text == QLatin1String("sspanelmetron"))
        return PanelType::sspanelMetron;
    return PanelType::v2board;
}

QString panelTypeName(PanelType type)
{
    switch (type) {
    case PanelType::v2board: return QStringLiteral("v2board");
    case PanelType::v2boardRuel: return QStringLiteral("v2boardRuel");
    case PanelType::quorrel: return QStringLiteral("quorrel");
    case PanelType::xboard: return QStringLiteral("xboard");
    case PanelType::sspanelMetron: return QStringLiteral("sspanelMetron");
    }
    // For a value outside the enum, the same fallback as for an unknown text.
    return QStringLiteral("v2board");
}

QString panelTypeJsonValue(PanelType type)
{
    // The only type whose written form is not simply its lower-cased name.
    if (type == PanelType::v2boardRuel)
        return QStringLiteral("v2board_ruel");
    return panelTypeName(type).toLower();
}

QString toString(PanelType type)
{
    return QStringLiteral("PanelType.") + panelTypeName(type);
}

}  // namespace app
