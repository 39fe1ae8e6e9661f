#pragma once

class QNetworkAccessManager;

namespace app {

// The one application-wide network access manager. Replies owned by a destroyed manager never
// finish, so nothing else makes its own. It goes at the end of the process (process_end.h).
QNetworkAccessManager& networkManager();

}  // namespace app
