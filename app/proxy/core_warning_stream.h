#pragma once

#include "proxy/core_warning.h"

#include <QObject>

namespace app {

// The process-wide broadcast of core warnings; the root application listens and shows its dialog.
class CoreWarningStream : public QObject {
    Q_OBJECT
public:
    static CoreWarningStream& instance();

    void add(const CoreWarning& warning);

signals:
    void warning(const app::CoreWarning& warning);

private:
    CoreWarningStream() = default;
};

}  // namespace app
