#pragma once

#include "fakes/fake_http_server.h"

namespace app::test {

// The service panel as the client sees it, on loopback. Tests set the routes they need; the panel
// work adds the V2Board-style and SSPanel Metron replies and the demo account on top.
class FakePanel : public FakeHttpServer {
    Q_OBJECT
public:
    using FakeHttpServer::FakeHttpServer;

    // The panel's base URL as the configuration names it ("http://127.0.0.1:<port>/").
    QString apiUrl() const { return baseUrl() + QLatin1Char('/'); }

    // A V2Board-style success reply: {"data": <data>}.
    static FakeResponse v2Data(const nlohmann::ordered_json& data) { return FakeResponse::json({{"data", data}}); }
    // A V2Board-style error reply: {"message": <text>} with the status.
    static FakeResponse v2Error(const QString& message, int status = 400)
    {
        return FakeResponse::json({{"message", message.toStdString()}}, status);
    }
};

}  // namespace app::test
