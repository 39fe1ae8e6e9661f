#pragma once

#include "platform/clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

namespace app {



// The core's two data files in its home folder, "geoip.metadb" (a MaxMind DB) and "GeoSite.dat":
// seeded from the asset bundle, an invalid IP database repaired, and both kept current in the
// background (a first check 30 s after start, then every 12 h; at most one real check a day, an
// update when the last one is more than 7 days old). Downloads go to "<file>.tmp"; a background
// update keeps the previous file as "<file>.bak" until the new one is in place.
class GeodataService : public QObject {
    Q_OBJECT
public:
    static GeodataService& instance();

    static constexpr qint64 kMinMmdbSize = 1048576;
    static constexpr qint64 kMinGeoSiteSize = 512000;
    static constexpr const char* kLastCheckKey = "geodata_last_check_time";
    static constexpr const char* kLastUpdateKey = "geodata_last_update_time";

    // Where the three sources live: the release site and the two CDN mirrors (scheme and host; tests
    // point them at fake servers on loopback).
    struct Sources {
        QString releaseSite = QStringLiteral("https://github.com");
        QString firstCdn = QStringLiteral("https://cdn.jsdelivr.net");
        QString secondCdn = QStringLiteral("https://fastly.jsdelivr.net");
    };
    struct Timings {
        std::chrono::milliseconds firstCheck{30000};
        std::chrono::milliseconds interval{std::chrono::hours(12)};
        std::chrono::milliseconds responseHead{60000};
        // A body that sends nothing for this long fails the download.
        std::chrono::milliseconds bodyIdle{60000};
    };

    QCoro::Task<> init();
    // The download of the IP database by hand; the callback gets the received fraction (0 to 1).
    QCoro::Task<bool> updateMmdb(std::function<void(double)> progress);
    QCoro::Task<QVariantMap> fileInfo();

    void enableAutoUpdate(bool repair);
    QCoro::Task<> checkAndUpdate();
    bool needsUpdate();
    QCoro::Task<bool> updateAll();
    QCoro::Task<bool> updateGeoIp();
    QCoro::Task<bool> updateGeoSite();
    QCoro::Task<bool> downloadFile(QString url, QString target);
    static bool validateMmdb(const QString& path);
    static void copyFromAssets(const QString& name, const QString& target);
    QStringList orderMirrors(const QStringList& urls) const;
    void clearCheckTime();
    static QVariantMap fileStatus(const QString& path);
    static QString formatDate(const QDateTime& time);

    // The built-in list of a remote file: release site, first CDN mirror, second CDN mirror.
    QStringList sourceUrls(const QString& remoteName) const;
    static QString mmdbPath();
    static QString geoSitePath();

    bool isInitialized() const { return _isInitialized; }
    bool isUpdating() const { return _isUpdating; }
    bool isAutoUpdateActive() const;

    void setSources(const Sources& sources) { _sources = sources; }
    void setTimings(const Timings& timings) { _timings = timings; }
    // Back to the initial state (tests).
    void reset();

private:
    GeodataService() = default;

    QCoro::Task<bool> updateOne(bool ipDatabase);
    QCoro::Task<> firstAction(bool repair);

    Sources _sources;
    Timings _timings;
    bool _isInitialized = false;
    bool _isUpdating = false;
    std::unique_ptr<ClockTimer> _firstTimer;
    std::unique_ptr<ClockTimer> _intervalTimer;
};

}  // namespace app
