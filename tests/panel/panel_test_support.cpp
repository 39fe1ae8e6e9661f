/*
 * Passes the given configuration on to the AppConfigService singleton.
 */
#include "panel_test_support.h"

namespace app::test {

void useConfig(const AppConfig& config)
{
    AppConfigService::instance().useConfig(config);
}

}  // namespace app::test
