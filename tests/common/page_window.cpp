/*
 * Loads a QML page with a fresh engine, places it in a new window and can save what the window
 * shows. Each show begins with close, which destroys the earlier page, so item pointers returned
 * before then must not be used again; the PageWindow keeps ownership of them.
 */
#include "common/page_window.h"

#include "common/test_support.h"
#include "ui/qml_network_factory.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>

#include <gtest/gtest.h>

namespace app::test {

QString PageWindow::shotsFolder()
{
    return qEnvironmentVariable("PENDRIX_PAGE_SHOTS");
}

QQuickItem* PageWindow::show(const QString& url, const QVariantMap& properties, QSize size, Height height)
{
    close();
    _engine = std::make_unique<QQmlEngine>();
    _engine->addImportPath(QStringLiteral("qrc:/"));
    // What the page loads from the web is bounded as in the module.
    QmlNetworkFactory::install(_engine.get());
    QQmlComponent component(_engine.get(), QUrl(url));
    if (component.isReady())
        _page.reset(component.createWithInitialProperties(properties));
    // Catches a failed load as well as a root object that is not a QQuickItem; the empty item
    // keeps the returned pointer usable after the failure is recorded.
    if (!qobject_cast<QQuickItem*>(_page.get())) {
        ADD_FAILURE() << url.toStdString() << ": " << component.errorString().toStdString();
        _page = std::make_unique<QQuickItem>();
    }
    _window = std::make_unique<QQuickWindow>();
    _window->resize(size);
    auto* item = qobject_cast<QQuickItem*>(_page.get());
    item->setParentItem(_window->contentItem());
    item->setWidth(size.width());
    // With Height::Own in a window 700 high, a page 300 high stays at 300, while one without a
    // height gets 700.
    if (height == Height::Fill || item->height() <= 0)
        item->setHeight(size.height());
    _window->show();
    return item;
}

void PageWindow::save(const QString& name, std::chrono::milliseconds after)
{
    spinFor(after);
    ASSERT_NE(_window, nullptr) << "no page shown";
    const QImage image = _window->grabWindow();
    QDir().mkpath(shotsFolder());
    ASSERT_TRUE(image.save(QDir(shotsFolder()).filePath(name))) << name.toStdString();
}

void PageWindow::close()
{
    // The page goes first, while the window it sits in and the engine it was created by still
    // exist.
    _page.reset();
    _window.reset();
    _engine.reset();
}

}  // namespace app::test
