#pragma once

#include "panel/network_service.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The subscription link of the signed-in user, taken from the user information.
class SSPanelMetronSubscriptionService {
public:
    explicit SSPanelMetronSubscriptionService(NetworkService& networkService = NetworkService::instance())
        : _networkService(&networkService)
    {
    }

    // The "clash" link when it is a non-empty text, else the general "link"; none without one.
    QCoro::Task<std::optional<QString>> getSubscribeUrl();

private:
    NetworkService* _networkService;
};

}  // namespace app
