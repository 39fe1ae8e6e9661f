#include "platform/network.h"

#include <QNetworkAccessManager>

namespace app {

QNetworkAccessManager& networkManager()
{
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

}  // namespace app
