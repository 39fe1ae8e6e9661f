/*
 * Passes the given configuration straight on to the process-wide AppConfigService.
 */
#include "user_provider_test_support.h"

namespace app::test {

void putConfigInForce(const AppConfig& config)
{
    AppConfigService::instance().useConfig(config);
}

}  // namespace app::test
