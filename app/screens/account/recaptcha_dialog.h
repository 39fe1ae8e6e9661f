#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The human check of a registration. It needs a web view, which this platform does not offer for
// it: it shows nothing and answers no token.
class RecaptchaDialog {
public:
    static QCoro::Task<std::optional<QString>> show(QString siteKey);
};

}  // namespace app
