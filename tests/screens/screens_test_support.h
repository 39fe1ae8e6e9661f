#pragma once

#include "panel/v2board_test_support.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QStringList>

namespace app::test {

// A page's view-model against a V2Board-style panel on loopback, with the shell's toasts and root
// navigator starting empty.
class ScreenTest : public V2boardPanelTest {
protected:
    void SetUp() override
    {
        V2boardPanelTest::SetUp();
        ToastService::instance().reset();
        NavigationService::instance().reset();
    }

    static QStringList toasts()
    {
        QStringList texts;
        for (const ToastService::Record& record : ToastService::instance().history())
            texts << record.text;
        return texts;
    }
    static QStringList pages() { return NavigationService::instance().pages(); }
};

}  // namespace app::test
