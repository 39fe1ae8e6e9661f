#include "user_provider_test_support.h"

namespace app::test {

namespace {

// The configuration service takes its configuration only from its sources; these tests put one in
// force directly. An explicit instantiation may name private members, which gives access to them.
template <typename Tag, typename Tag::type Member>
struct Access {
    friend typename Tag::type memberOf(Tag) { return Member; }
};

struct SetConfig {
    using type = void (AppConfigService::*)(AppConfig);
    friend type memberOf(SetConfig);
};
template struct Access<SetConfig, &AppConfigService::setConfig>;

struct SelectedUrl {
    using type = std::optional<QString> AppConfigService::*;
    friend type memberOf(SelectedUrl);
};
template struct Access<SelectedUrl, &AppConfigService::_selectedApiUrl>;

}  // namespace

void putConfigInForce(const AppConfig& config)
{
    auto& service = AppConfigService::instance();
    (service.*memberOf(SetConfig{}))(config);
    service.*memberOf(SelectedUrl{}) = std::nullopt;
}

}  // namespace app::test
