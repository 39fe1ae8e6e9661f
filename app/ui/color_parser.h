#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Reads a colour written as hexadecimal text in the configuration: three (RGB), six (RRGGBB) or eight
// (AARRGGBB) digits after an optional "#", blanks around it allowed. Three digits are doubled and six
// get a fully opaque alpha. Anything else, or an absent text, gives no colour.
std::optional<QColor> parseHexColor(const std::optional<QString>& text);

// Parses each entry and keeps the valid colours in order; gives them only when at least two are valid.
std::optional<QList<QColor>> parseHexColorList(const std::optional<QStringList>& texts);

}  // namespace app
