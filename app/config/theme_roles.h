#pragma once

// Every colour and gradient of the theme by its role name (the field's spelling): one table for the
// configuration, which writes the theme, and for the theme state, which reads it by name.

#include "config/theme_config.h"

#include <span>

namespace app {

struct ThemeColourRole {
    const char* name;
    ThemeConfig::Colour ThemeConfig::*member;
    bool written;  // ThemeConfig::toJson writes it
};

struct ThemeGradientRole {
    const char* name;
    ThemeConfig::Gradient ThemeConfig::*member;
    bool written;  // ThemeConfig::toJson writes it (the mode gradients, after "info")
};

std::span<const ThemeColourRole> themeColourRoles();
std::span<const ThemeGradientRole> themeGradientRoles();

}  // namespace app
