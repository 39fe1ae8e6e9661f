#pragma once

#include <nlohmann/json.hpp>

#include <QMetaType>
#include <QString>

namespace app {

enum class CoreWarningType { antivirusBlocked };

// A warning of the core process monitor. `data` keeps its keys in order: "corePath", "exitCode",
// "elapsedMs".
struct CoreWarning {
    CoreWarningType type = CoreWarningType::antivirusBlocked;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();

    static CoreWarning antivirusBlocked(const QString& corePath, int exitCode, qint64 elapsedMs);
    QString corePath() const;
};

}  // namespace app

Q_DECLARE_METATYPE(app::CoreWarning)
