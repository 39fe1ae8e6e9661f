#include "platform/network.h"

#include "platform/process_end.h"

#include <QNetworkAccessManager>

#include <utility>

namespace app {
namespace {

QNetworkAccessManager* manager = nullptr;

}  // namespace

QNetworkAccessManager& networkManager()
{
    if (!manager) {
        manager = new QNetworkAccessManager();
        // Its HTTP thread polls kept-alive connections: it must stop before the application object and
        // the statics go. The manager takes its unfinished replies with it.
        atProcessEnd([] { delete std::exchange(manager, nullptr); });
    }
    return *manager;
}

}  // namespace app
