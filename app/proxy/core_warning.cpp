/*
 * Builds the antivirus warning as a type with JSON details and reads the core path back from them,
 * giving an empty string when the key is missing or not text.
 */
#include "proxy/core_warning.h"

namespace app {

CoreWarning CoreWarning::antivirusBlocked(const QString& corePath, int exitCode, qint64 elapsedMs)
{
    CoreWarning warning;
    warning.type = CoreWarningType::antivirusBlocked;
    warning.data["corePath"] = corePath.toStdString();
    warning.data["exitCode"] = exitCode;
    warning.data["elapsedMs"] = elapsedMs;
    return warning;
}

QString CoreWarning::corePath() const
{
    const auto it = data.find("corePath");
    return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace app
