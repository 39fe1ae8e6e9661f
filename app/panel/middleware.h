#pragma once

#include "panel/http_client.h"

#include <QString>

namespace app {

// The request-path encryption of V2Board-style requests: on exactly when the configured path key
// has 16 characters; the IV travels in the header "X-IV".
class Middleware {
public:
    // The path to request: the encrypted form when the key has 16 characters, else the path itself.
    static QString encryptPath(const QString& path);
    // {"X-IV": IV} when the key has 16 characters and the IV is made; else empty.
    static HttpHeaders ivHeader();
    // "api/v1/user/info" and "/api/v1/user/info" give "/user/info".
    static QString webPath(const QString& path);

    static bool isEnabled();
};

}  // namespace app
