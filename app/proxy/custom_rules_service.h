#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

struct PlainTextReply;

// The user's own routing rules: a local rule text and remote rule lists by URL, kept in the
// encrypted store, parsed into rule lines and merged into one list (local rules first, then each
// URL's cached rules in URL order) that the configuration generator puts ahead of the other rules.
class CustomRulesService {
public:
    // GET of one URL with a time-out for the whole request; throws when no reply arrives.
    using Fetcher = std::function<QCoro::Task<PlainTextReply>(QString url, std::chrono::milliseconds timeout)>;

    static CustomRulesService& instance();

    QCoro::Task<void> init();

    const QString& localRules() const { return _localRules; }
    QStringList remoteUrls() const { return _remoteUrls; }
    QStringList mergedRules() const { return _mergedRules; }

    QCoro::Task<void> setLocalRules(QString text);
    // The number of rules read from the URL, or -1.
    QCoro::Task<int> addRemoteUrl(QString url);
    QCoro::Task<void> removeRemoteUrl(QString url);
    // Fetches every URL again; one that fails keeps its earlier rules. Gives how many failed.
    QCoro::Task<int> refreshRemoteRules();
    // The rules last read from this URL (empty when there are none).
    QStringList cachedRules(const QString& url) const { return _remoteCache.value(url); }
    QCoro::Task<std::optional<QStringList>> fetchRemoteRules(QString url);
    static QStringList parseRules(const QString& text);
    QCoro::Task<void> mergeRules();

    // The fingerprint of the rule sources: MD5 of "<local text>|<url>|<url>..." in lower-case hex.
    static QString fingerprint(const QString& localRules, const QStringList& urls);

    static constexpr std::chrono::milliseconds kFetchTimeout{10000};
    void setFetcher(Fetcher fetcher) { _fetcher = std::move(fetcher); }
    // Back to the initial state (tests).
    void reset();

private:
    CustomRulesService();
    QCoro::Task<void> saveRemote();

    QString _localRules;
    QStringList _remoteUrls;
    QMap<QString, QStringList> _remoteCache;
    QStringList _mergedRules;
    Fetcher _fetcher;
};

}  // namespace app
