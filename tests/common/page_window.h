#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace app::test {

// One QML page at a time in an off-screen window of its own, and pictures of it saved as PNG files
// into the folder named by PENDRIX_PAGE_SHOTS: the page pictures, for people to look at.
class PageWindow {
public:
    // How a page takes the window's height: all of it, or its own when it has one (a dialog body).
    enum class Height { Fill, Own };

    // The folder named by PENDRIX_PAGE_SHOTS; empty when none is.
    static QString shotsFolder();

    // Shows the page of `url` with `properties` in a new window of `size`, in place of the one shown
    // before. A page that does not load fails the test and leaves an empty item in its place.
    QQuickItem* show(const QString& url, const QVariantMap& properties = {}, QSize size = QSize(400, 700),
                     Height height = Height::Fill);
    // Lets the page run for `after`, then saves the window's picture as `name` in the folder.
    void save(const QString& name, std::chrono::milliseconds after);
    // Destroys the page, its window and its engine.
    void close();

    QQuickWindow* window() const { return _window.get(); }
    QObject* page() const { return _page.get(); }

private:
    std::unique_ptr<QQmlEngine> _engine;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QObject> _page;
};

}  // namespace app::test
