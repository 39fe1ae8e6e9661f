/*
 * Relays QGuiApplication's commitDataRequest as sessionEnding; without a QGuiApplication instance
 * at construction nothing is connected and the signal is never emitted.
 */
#include "session_end.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace host {

SessionEndWatcher::SessionEndWatcher(QObject* parent)
    : QObject(parent)
{
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { emit sessionEnding(); });
    }
}

}  // namespace host
