#pragma once

// Puts a configuration in force for a test. The configuration service loads its configuration only
// from its sources; an explicit instantiation may name private members, which gives these tests its
// setter. Everything here has internal linkage, so each test file that includes it has its own copy.

#include "config/app_config.h"
#include "config/app_config_service.h"

namespace app::test {
namespace {

template <typename Tag, typename Tag::type Member>
struct ConfigAccess {
    friend typename Tag::type memberOf(Tag) { return Member; }
};

struct ConfigSetter {
    using type = void (AppConfigService::*)(AppConfig);
    friend type memberOf(ConfigSetter);
};

template struct ConfigAccess<ConfigSetter, &AppConfigService::setConfig>;

inline void putConfigInForce(const AppConfig& config)
{
    (AppConfigService::instance().*memberOf(ConfigSetter{}))(config);
}

// The configuration read from a JSON document, as the configuration service would read it.
inline AppConfig configFromJson(const char* json)
{
    return AppConfig::fromJson(Json::parse(json)).config;
}

}  // namespace
}  // namespace app::test
