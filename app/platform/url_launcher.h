#pragma once

#include <QUrl>

#include <functional>

namespace app {

// Opens web links in the user's browser. Only http and https are opened; anything else is refused.
class UrlLauncher {
public:
    using Handler = std::function<bool(const QUrl&)>;

    static bool open(const QUrl& url);
    static bool isOpenable(const QUrl& url);
    // Tests record what would be opened; an empty handler restores the desktop's.
    static void setHandler(Handler handler);
};

}  // namespace app
