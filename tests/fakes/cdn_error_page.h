#pragma once

#include "fakes/fake_http_server.h"

#include <QByteArray>

namespace app::test {

// The HTML error page that a CDN or reverse proxy shows with status 200 in front of a dead origin
// ("<title>403 Forbidden</title>", nginx footer). `size` pads the page with blanks to that length.
inline QByteArray cdnErrorPage(int size = 0)
{
    QByteArray page = "<html><head><title>403 Forbidden</title></head><body><center><h1>403 Forbidden</h1></center>"
                      "<hr><center>nginx</center></body></html>";
    if (size > page.size())
        page.insert(page.indexOf("</body>"), QByteArray(size - page.size(), ' '));
    return page;
}

// A panel endpoint that answers every request with that page.
inline void answerWithCdnErrorPage(FakeHttpServer& server, int size = 0)
{
    server.setFallback([size](const RecordedRequest&) { return FakeResponse::text(cdnErrorPage(size), "text/html"); });
}

}  // namespace app::test
