#pragma once

#include "proxy/proxy_node.h"
#include "proxy/subscription.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace YAML {
class Node;
}

namespace app {

// A fetched body that is no subscription document (an error page served with status 200).
class SubscriptionFetchError : public std::runtime_error
{
public:
    explicit SubscriptionFetchError(const QString& message);
};

// Gets the user's subscription document and turns it into a Subscription. This part holds what
// happens to a body once it has arrived: its text, the error-page and Base64 tests, and the
// parsers of share-link lists and Clash YAML documents. None of it logs a link or a URL.
class SubscriptionService
{
public:
    // ---- From a fetched body to a document ----

    // The body as text in the character set that the Content-Type names (ISO-8859-1 only when it
    // is named); UTF-8 without one, so that Chinese node names survive text/plain and
    // application/octet-stream answers.
    static QString decodeBody(const QByteArray& body, const QString& contentType);

    // A short HTML error page that a CDN serves with status 200: "text/html", fewer than 1024
    // characters, and a 403/404/405/502/503 title or an nginx footer (case ignored).
    static bool isCdnErrorPage(const QString& contentType, const QString& body);

    // Whether a document is sent to the Base64 decoder: no ": " in it and not beginning with
    // "proxies:".
    static bool needsBase64Decoding(const QString& text);

    // The Base64 decoding of a whole document: white space inside and a missing "=" fill are
    // accepted, in the standard and the URL-safe alphabet; the bytes must be valid UTF-8. None,
    // with the reason in *error, when it is no Base64 document.
    static std::optional<QString> decodeBase64Document(const QString& text, QString* error = nullptr);

    // The document of a direct download's 200 answer: the body's text, an error page turned into
    // SubscriptionFetchError, a Base64 body decoded (kept as it is when decoding fails).
    static QString documentFromBody(const QByteArray& body, const QString& contentType);

    // The document of a direct download's answer: a status other than 200 is logged with the
    // start of its body and fails with "HTTP <status>"; a 200 answer goes to documentFromBody.
    static QString documentFromResponse(int status, const QByteArray& body, const QString& contentType);

    // The Base64 test and decoding for a document fetched through the local proxy; the text is
    // returned unchanged when it is not Base64.
    static QString decodeIfBase64(const QString& text);

    // ---- From a document to a Subscription ----

    // The real subscription with the document's nodes, or the empty one when none is accepted.
    static Subscription subscriptionFromDocument(const QString& text);

    // A Clash YAML document: not empty and contains "proxies:" or "mixed-port:".
    static bool isClashYaml(const QString& text);

    // The nodes of a document: Clash YAML goes to parseClashYaml, anything else is read as a list
    // of share links, one per line. Never fails.
    static QList<ProxyNode> parseSubscription(const QString& text);

    // Share links, one parser per scheme; n is the number of nodes accepted so far. Nothing when
    // the link cannot be read (the reason is logged, never the link).
    static std::optional<ProxyNode> parseSsLink(const QString& line, int n);
    static std::optional<ProxyNode> parseVmessLink(const QString& line, int n);
    static std::optional<ProxyNode> parseVlessLink(const QString& line, int n);
    static std::optional<ProxyNode> parseTrojanLink(const QString& line, int n);
    static std::optional<ProxyNode> parseHysteria2Link(const QString& line, int n);
    static std::optional<ProxyNode> parseHysteriaLink(const QString& line, int n);
    static std::optional<ProxyNode> parseTuicLink(const QString& line, int n);
    static std::optional<ProxyNode> parseAnytlsLink(const QString& line, int n);

    // Clash YAML documents: the one-line (flow) entries first; when none is accepted the block
    // entries whose dash stands alone on its line; then block entries that carry their first key
    // on the dash line ("- name: ..."); when still none, the YAML reader's "proxies" list.
    static QList<ProxyNode> parseClashYaml(const QString& text);
    static QList<ProxyNode> parseClashYamlBlocks(const QString& text);
    static std::optional<ProxyNode> parseProxyBlock(const QString& block, int n);
    static QList<ProxyNode> parseClashYamlItems(const QString& text);
    static QList<ProxyNode> parseClashYamlProxies(const QString& text);

    // A value of the YAML reader as plain maps (text keys, entry order kept) and lists; scalars
    // become texts, integers, reals, booleans or null as YAML's core schema resolves them.
    static nlohmann::ordered_json toPlainYaml(const YAML::Node& node);
    // A YAML text read and converted with toPlainYaml; throws YAML::Exception on a syntax error.
    static nlohmann::ordered_json readPlainYaml(const QString& text);
};

}  // namespace app
