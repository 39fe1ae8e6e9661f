#pragma once

#include "panel/base_api.h"
#include "panel/http_client.h"
#include "proxy/core_proxy_lease.h"
#include "proxy/proxy_node.h"
#include "proxy/subscription.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <unordered_set>
#include <stdexcept>

namespace app {

// A fetched body that is no subscription document (an error page served with status 200).
class SubscriptionFetchError : public std::runtime_error
{
public:
    explicit SubscriptionFetchError(const QString& message);
};

// Gets the user's subscription document and turns it into a Subscription: asks the panel for the
// subscription URL, tries the candidate hosts (configured subscription hosts, then the panel's API
// hosts, then the URL itself), encrypts the request path for hosts behind the panel's request-path
// encryption, downloads directly or through the local core, and parses what arrives. One
// process-wide instance, also the panel registry's subscription entry. No subscription URL, share
// link or document reaches the log; URLs appear by scheme and host only. It asks the panel through
// the panel's APIs and sends with the panel's HTTP client and User-Agent; it is no panel API itself.
class SubscriptionService
{
public:
    // Made on first use and attached to the panel's API registry; never freed.
    static SubscriptionService& instance();

    // ---- Fetching ----

    // The user's subscription; never fails (the empty subscription on any failure).
    QCoro::Task<Subscription> fetchSubscription();
    // Forgets the cached document and the last successful subscription host.
    void clearCache();

    // The document text (possibly empty) from the first candidate that gives a non-empty one; fails
    // with the failure of the last attempt.
    QCoro::Task<QString> fetchWithHostFallback(QString url, bool viaProxy);
    QCoro::Task<QString> fetch(QString url, HttpHeaders headers, bool viaProxy);
    QCoro::Task<QString> fetchDirect(QString url, HttpHeaders headers);
    QCoro::Task<QString> fetchViaProxy(QString url, HttpHeaders headers);

    // The URL to request for a candidate: on a middleware host its path and query go into the
    // encrypted path; elsewhere (or without a 16-character key, or on failure) the URL unchanged.
    QString encryptSubscriptionUrl(const QString& url) const;

    // The configured subscription hosts: the URLs marked as subscription hosts, then the
    // subscription URLs, without empty entries and later duplicates.
    static QStringList subscriptionHosts();
    static bool hasSubscriptionHosts();
    // {"X-IV": <IV>} when the request-path encryption is on and its IV is loaded; else empty.
    static HttpHeaders middlewareHeaders();
    // url with the scheme, host and port of hostUrl (a default port left out); url unchanged
    // when either does not parse.
    static QString replaceUrlOrigin(const QString& url, const QString& hostUrl);
    // The configured extra parameters appended after "?" or "&".
    static QString withSubscriptionParams(const QString& url, const QStringList& params);

    // The last non-empty document a fetch produced (after Base64 decoding).
    const std::optional<QString>& cachedConfig() const { return _cachedConfig; }
    const std::optional<QString>& lastSuccessfulHost() const { return _lastSuccessfulHost; }
    int requestCount() const { return _requestCount; }
    int failureCount() const { return _failureCount; }

    // ---- What the proxy engine and the panel access install ----

    // Whether downloads go through the local core ("proxy_update_subscription").
    void setViaProxySetting(std::function<bool()> setting) { _viaProxySetting = std::move(setting); }
    // Makes the local core listen for the download and lends its port, keeping that core as it is
    // until the download lets the lease go; an empty lease when no core listens. Without one, only a
    // core that already holds the full configuration is used.
    using CoreStarter = std::function<QCoro::Task<CoreProxyLease>()>;
    void setCoreStarter(CoreStarter starter) { _coreStarter = std::move(starter); }
    // The subscription URL of an SSPanel Metron panel.
    void setSSPanelSubscribeUrlSource(std::function<QCoro::Task<std::optional<QString>>()> source)
    {
        _sspanelSubscribeUrl = std::move(source);
    }

    struct Timeouts {
        // A direct download, body included.
        std::chrono::milliseconds direct{60000};
        // Through the proxy: until the request is written, and the wait for the answer.
        std::chrono::milliseconds proxyOpen{5000};
        std::chrono::milliseconds proxyHead{10000};
    };
    void setTimeouts(Timeouts timeouts) { _timeouts = timeouts; }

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
    // accepted, in the standard and the URL-safe alphabet. The bytes are read as UTF-8 line by line:
    // a malformed byte becomes U+FFFD in its own line only. None, with the reason in *error, when it
    // is no Base64 document or no line of it is valid UTF-8.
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

    // ---- The core configuration ----

    // The core configuration text for the subscription: an SSPanel Metron panel's Clash YAML
    // document (the last one fetched) keeps its own proxies, anything else is generated from the
    // subscription's nodes. The configuration generator does the work; its errors reach the caller.
    QCoro::Task<QString> generateClashConfig(Subscription subscription);

    // ---- From a document to a Subscription ----

    // The real subscription with the document's nodes, or the empty one when none is accepted.
    static Subscription subscriptionFromDocument(const QString& text);
    // The same, with the document read on a worker thread (runInBackground): a subscription of some
    // MB takes longer than a frame to read.
    static QCoro::Task<Subscription> readSubscription(QString text);
    // The document's nodes (none for an empty text), its kind logged. A pure function of the text:
    // it may run on a worker thread.
    static QList<ProxyNode> nodesFromDocument(const QString& text);

    // A Clash YAML document: not empty, contains "proxies:" or "mixed-port:", and is no share-link
    // list (a link whose name mentions "proxies:" does not make a list YAML).
    static bool isClashYaml(const QString& text);
    // At least one line is a link ("<scheme>://...") and no line begins with the top-level key
    // "proxies:" or "mixed-port:".
    static bool isShareLinkList(const QString& text);
    // The scheme of a line that looks like a link ("vmess" of "vmess://..."), empty otherwise.
    static QString linkScheme(QStringView line);

    // The nodes of a document: Clash YAML goes to parseClashYaml, anything else is read as a list
    // of share links, one per line. Never fails.
    static QList<ProxyNode> parseSubscription(const QString& text);
    // The same when the kind of the document is already known (isClashYaml).
    static QList<ProxyNode> parseDocument(const QString& text, bool clashYaml);

    // The nodes with names that neither repeat nor shadow a policy of the core ("DIRECT", ...) or a
    // group that every configuration has: such a name gets " (1)", " (2)", ... appended.
    static QList<ProxyNode> withUniqueNames(QList<ProxyNode> nodes);
    // The names that withUniqueNames keeps free: the core's policies and the groups of every
    // configuration.
    static std::unordered_set<std::string> reservedNodeNames();

    // Share links, one parser per scheme; n is the number of nodes accepted so far. Nothing when
    // the link cannot be read (the reason is logged, never the link, followed by " (第 <lineNumber> 行)"
    // when the line number is given).
    static std::optional<ProxyNode> parseSsLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseVmessLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseVlessLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseTrojanLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseHysteria2Link(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseHysteriaLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseTuicLink(QStringView line, int n, int lineNumber = 0);
    static std::optional<ProxyNode> parseAnytlsLink(QStringView line, int n, int lineNumber = 0);

    // Clash YAML documents: the "proxies" list read with a YAML parser. Each entry becomes a node that
    // keeps the whole entry (ProxyNode::clashEntry); the panel's information entries and entries the
    // core would refuse (see acceptClashEntry) are logged and skipped.
    static QList<ProxyNode> parseClashYaml(const QString& text);

    // A Clash proxy entry as the configuration takes it, or none with the reason: its "type" must be
    // a protocol of the core (lower-cased; "ss" when absent), its server and port must pass
    // checkServerAddress; the port is written as a number and the server without IPv6 brackets.
    static std::optional<nlohmann::ordered_json> acceptClashEntry(nlohmann::ordered_json entry,
                                                                  QString* reason = nullptr);
    // The panel's information entries (remaining traffic, plan expiry, web site) listed as proxies.
    static bool isInformationEntry(const QString& name);
    // Why a node's address cannot be used, empty when it can: the host must not be empty nor hold
    // blanks or control characters (an IPv6 literal loses its brackets here), the port must be
    // 1 to 65535.
    static QString checkServerAddress(QString& host, int port);

    // A YAML text (its first document) as plain maps (text keys, entry order kept) and lists; scalars
    // become texts, integers, reals, booleans or null as YAML's core schema resolves them
    // (ClashProxyReader::readDocument, with its bounds); throws std::runtime_error on a syntax error
    // or a bound.
    static nlohmann::ordered_json readPlainYaml(const QString& text);

private:
    SubscriptionService();

    // One attempt on a candidate: encrypted where the middleware applies, then fetched.
    QCoro::Task<QString> attempt(QString candidate, HttpHeaders headers, bool viaProxy);
    QCoro::Task<std::optional<QString>> subscribeUrl();

    std::optional<QString> _cachedConfig;
    std::optional<QString> _lastSuccessfulHost;
    int _requestCount = 0;
    int _failureCount = 0;

    std::function<bool()> _viaProxySetting;
    CoreStarter _coreStarter;
    std::function<QCoro::Task<std::optional<QString>>()> _sspanelSubscribeUrl;
    Timeouts _timeouts;
};

}  // namespace app
