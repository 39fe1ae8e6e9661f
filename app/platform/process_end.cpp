#include "platform/process_end.h"

#include <QCoreApplication>
#include <QEvent>

#include <utility>
#include <vector>

namespace app {
namespace {

std::vector<std::function<void()>>& steps()
{
    static auto* list = new std::vector<std::function<void()>>();  // never freed: used up to the end
    return *list;
}

}  // namespace

void atProcessEnd(std::function<void()> step)
{
    steps().push_back(std::move(step));
}

void endProcessWideObjects()
{
    // A step may add another (a manager made again while ending): run until none is left.
    while (!steps().empty()) {
        std::function<void()> step = std::move(steps().back());
        steps().pop_back();
        step();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace app
