#pragma once

// Puts a configuration in force for a test, as if it had been loaded from its sources.

#include "config/app_config.h"
#include "config/app_config_service.h"

namespace app::test {

inline void putConfigInForce(const AppConfig& config)
{
    AppConfigService::instance().useConfig(config);
}

// The configuration read from a JSON document, as the configuration service would read it.
inline AppConfig configFromJson(const char* json)
{
    return AppConfig::fromJson(Json::parse(json)).config;
}

}  // namespace app::test
