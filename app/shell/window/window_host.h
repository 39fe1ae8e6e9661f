#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QWindow>

namespace app {

// The shape the main window gets when the module takes it over.
struct WindowOptions {
    QSize size{400, 700};
    bool center = true;
    QSize minimumSize{400, 700};
    QSize maximumSize{400, 700};
    QColor backgroundColor{0, 0, 0, 0};
    bool skipTaskbar = false;
    QString title;
    bool hiddenTitleBar = true;  // the module draws its own title bar
};

// The main window as the module drives it: shape, show and hide, focus, the taskbar button, moving it,
// and its close and focus events. The real one works on the QML root window; tests use a recording fake.
// Every operation may throw std::exception on failure.
class WindowHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void ensureInitialized() = 0;
    // Resumes once there is a window; applies the options to it.
    virtual QCoro::Task<> waitUntilReadyToShow(WindowOptions options) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setTitle(const QString& title) = 0;
    // With prevent-close on, a close request raises closeRequested() instead of closing.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void show() = 0;  // restores a minimised window first; shows it active
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    // Starts moving the window with the pointer (from a press in a drag area).
    virtual void startDragging() = 0;

signals:
    void closeRequested();
    void focused();
};

// The host for a QWindow (the QML root window of the module).
class QtWindowHost final : public WindowHost {
    Q_OBJECT
public:
    explicit QtWindowHost(QObject* parent = nullptr);

    // The window to drive; waitUntilReadyToShow waits for it.
    void attach(QWindow* window);
    QWindow* window() const { return _window; }

    void ensureInitialized() override {}
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options) override;
    void setResizable(bool resizable) override;
    void setTitle(const QString& title) override;
    void setPreventClose(bool prevent) override { _preventClose = prevent; }
    void show() override;
    void hide() override;
    void focus() override;
    void setSkipTaskbar(bool skip) override;
    bool isMinimized() const override;
    void restore() override;
    void minimize() override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    void startDragging() override;

signals:
    void attached();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow& require() const;
    void setFlag(Qt::WindowType flag, bool on);

    QPointer<QWindow> _window;
    bool _preventClose = false;
};

}  // namespace app
