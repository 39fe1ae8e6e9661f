#pragma once

// Pictures of pages with the demo account of the fake panel, for people to look at: one page at a
// time rendered off screen and saved as PNG files into the folder named by PENDRIX_PAGE_SHOTS. Every
// test of such a fixture is skipped when that is not set.

#include "common/page_window.h"
#include "screens_test_support.h"

#include <QObject>

namespace app::test {

// The pages in the Material style, the QML modules registered, a root navigator attached and the
// demo account signed in with its user information read.
class PageShotTest : public ScreenTest {
protected:
    using Height = PageWindow::Height;

    void SetUp() override;
    void TearDown() override;

    // What a fixture sets up before the demo account signs in, and puts back once the page is closed.
    virtual void beforeSignIn() {}
    virtual void afterClose() {}

    QQuickItem* show(const QString& url, const QVariantMap& properties = {}, QSize size = QSize(400, 700),
                     Height height = Height::Fill)
    {
        return pages.show(url, properties, size, height);
    }
    void save(const QString& name, std::chrono::milliseconds after) { pages.save(name, after); }
    QQuickWindow* window() const { return pages.window(); }
    QObject* page() const { return pages.page(); }

    PageWindow pages;
    QObject navigator;
};

}  // namespace app::test
