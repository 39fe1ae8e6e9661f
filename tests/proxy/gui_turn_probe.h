#pragma once

#include "log/background_work.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

namespace app::test {

// While it lives, every work of runInBackground first waits for a turn of the GUI thread's event loop:
// each work proves that it ran off the GUI thread and that the window kept answering meanwhile. The
// wait is bounded (a work on the GUI thread would wait for ever), and counted when it runs out.
class GuiTurnProbe
{
public:
    GuiTurnProbe()
    {
        QThread* const gui = QThread::currentThread();
        background_work::setProbe([this, gui] {
            ++works;
            if (QThread::currentThread() == gui)
                ++onGuiThread;
            auto turned = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(QCoreApplication::instance(), [turned] { turned->release(); }, Qt::QueuedConnection);
            if (!turned->tryAcquire(1, 30000))
                ++withoutTurn;
        });
    }
    ~GuiTurnProbe() { background_work::setProbe({}); }
    GuiTurnProbe(const GuiTurnProbe&) = delete;
    GuiTurnProbe& operator=(const GuiTurnProbe&) = delete;

    std::atomic<int> works = 0;
    std::atomic<int> onGuiThread = 0;
    std::atomic<int> withoutTurn = 0;
};

}  // namespace app::test
