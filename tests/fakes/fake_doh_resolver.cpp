/*
 * Turns HTTP GETs into canned DNS JSON replies. The constructor starts the server and sends both
 * paths to answerFor(), which reads the stored state at request time, so a setter takes effect
 * from the next query on. A fixed reply outranks the stored records.
 */
#include "fakes/fake_doh_resolver.h"

namespace app::test {

FakeDohResolver::FakeDohResolver()
{
    http.start();
    for (const QString& path : {QStringLiteral("/dns-query"), QStringLiteral("/resolve")})
        http.route(QStringLiteral("GET"), path, [this](const RecordedRequest& request) { return answerFor(request); });
}

QString FakeDohResolver::url() const
{
    return http.baseUrl() + QStringLiteral("/dns-query");
}

// The lookup key has no trailing dot while the record shows one: "a.test" is the key, "a.test."
// the name in the answer. An empty list still yields an "Answer", as an empty array.
void FakeDohResolver::setTxt(const QString& name, const QStringList& dataTexts)
{
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    for (const QString& data : dataTexts)
        answer.push_back({{"name", name.toStdString() + "."}, {"type", 16}, {"TTL", 300}, {"data", data.toStdString()}});
    answers.insert(name, answer);
}

void FakeDohResolver::setAnswer(const QString& name, const nlohmann::ordered_json& answer)
{
    answers.insert(name, answer);
}

void FakeDohResolver::setReply(const FakeResponse& response)
{
    fixedReply = response;
}

FakeResponse FakeDohResolver::answerFor(const RecordedRequest& request) const
{
    if (fixedReply)
        return *fixedReply;
    const QString name = request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    nlohmann::ordered_json reply = {{"Status", 0}, {"TC", false}, {"RD", true}, {"RA", true}};
    reply["Question"] = nlohmann::ordered_json::array({{{"name", name.toStdString() + "."}, {"type", 16}}});
    if (const auto it = answers.constFind(name); it != answers.cend())
        reply["Answer"] = *it;
    FakeResponse response = FakeResponse::json(reply);
    // Replaces the header list that json() filled; appending would send two Content-Type headers.
    response.headers = {{"Content-Type", "application/dns-json"}};
    return response;
}

}  // namespace app::test
