#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

namespace app {

// The user's network region.
enum class UserRegion { china, overseas, unknown };

// "UserRegion.china", "UserRegion.overseas", "UserRegion.unknown".
QString userRegionText(UserRegion region);

// The outcome of one probe or one probe set. latencyMs is 9999 when the probe could not be made.
struct _TestResult {
    bool success = false;
    int latencyMs = 9999;

    QString toString() const;
};

// Decides whether the user's network is inside mainland China or outside it, by timing well-known
// sites of both sides, and keeps the answer for 24 hours in the preference store.
class RegionDetector : public QObject {
    Q_OBJECT
public:
    static RegionDetector& instance();

    // Loads the cached region and starts a detection in the background.
    void init();
    // Runs (or skips, when the cache is fresh or a detection runs) a detection; gives the region.
    QCoro::Task<UserRegion> detect();

    UserRegion region() const { return _region; }
    bool isDetecting() const { return _detecting; }

    // The region decided from the two probe sets; `current` stands when both failed.
    static UserRegion decide(const _TestResult& domestic, const _TestResult& overseas, UserRegion current);

    // Probe sites and the time-out of one probe (3 s).
    void setProbeUrls(QStringList domestic, QStringList overseas);
    void setProbeTimeout(std::chrono::milliseconds timeout) { _probeTimeout = timeout; }
    // Forgets the region in memory (a new run, in tests).
    void reset();

signals:
    void regionChanged(app::UserRegion region);

private:
    RegionDetector();

    std::optional<UserRegion> loadCache();
    void saveCache(UserRegion region);
    bool isCacheExpired() const;
    QCoro::Task<_TestResult> probeDomestic();
    QCoro::Task<_TestResult> probeOverseas();
    QCoro::Task<_TestResult> probeSet(QStringList urls);
    QCoro::Task<_TestResult> probe(QString url);
    void setRegion(UserRegion region);

    UserRegion _region = UserRegion::unknown;
    bool _detecting = false;
    QStringList _domesticUrls;
    QStringList _overseasUrls;
    std::chrono::milliseconds _probeTimeout{3000};
};

}  // namespace app
