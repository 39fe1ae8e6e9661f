#pragma once

#include "config/panel_feature.h"
#include "config/panel_type.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace app {

// What each panel type offers. A feature is available when its panel type offers it and the
// configuration's switch allows it (AppConfigService::isFeatureEnabled).
class PanelFeatureTable {
public:
    constexpr PanelFeatureTable(std::initializer_list<std::pair<PanelType, std::initializer_list<PanelFeature>>> rows)
    {
        for (const auto& [type, features] : rows)
            for (PanelFeature feature : features)
                offered[index(type)][static_cast<std::size_t>(feature)] = true;
    }

    constexpr bool offers(PanelType type, PanelFeature feature) const
    {
        const std::size_t row = index(type);
        const auto column = static_cast<std::size_t>(feature);
        return row < kTypes && column < kFeatures && offered[row][column];
    }

private:
    static constexpr std::size_t kTypes = 5;
    static constexpr std::size_t kFeatures = 14;
    static constexpr std::size_t index(PanelType type) { return static_cast<std::size_t>(type); }

    std::array<std::array<bool, kFeatures>, kTypes> offered{};
};

// The features each panel type offers.
extern const PanelFeatureTable panelFeatureTable;

}  // namespace app
