#pragma once

#include "fakes/fake_http_server.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QStringList>

namespace app::test {

// A DNS-over-HTTPS resolver with the JSON API ("application/dns-json") on loopback. It answers GET
// "/dns-query" and "/resolve" with ?name=<name>&type=TXT from the records set per name; an unknown
// name gets status 0 with no "Answer". A reply set with setReply() replaces the answer for that name.
class FakeDohResolver {
public:
    FakeDohResolver();

    // The resolver URL to configure (path "/dns-query").
    QString url() const;
    FakeHttpServer& server() { return http; }

    // TXT records of the name: each text becomes one answer of type 16 whose data is the text as the
    // resolver shows it (already quoted where the test wants quotes).
    void setTxt(const QString& name, const QStringList& dataTexts);
    // The whole "Answer" array of the name.
    void setAnswer(const QString& name, const nlohmann::ordered_json& answer);
    // Any reply for every name (status, hang, body...).
    void setReply(const FakeResponse& response);

    // The requests received so far.
    const QList<RecordedRequest>& requests() const { return http.requests(); }

private:
    FakeResponse answerFor(const RecordedRequest& request) const;

    FakeHttpServer http;
    QHash<QString, nlohmann::ordered_json> answers;
    std::optional<FakeResponse> fixedReply;
};

}  // namespace app::test
